// The front end's way to ask for the cue sheet a music file carries inside (a FLAC's CUESHEET
// block or Vorbis comment); see engine/decoders/flac_cue_sheet.h. Any thread.
#pragma once

#include <string>

#include "engine/decoders/flac_cue_sheet.h"

// Empty (no sample rate, no tracks, no text) for a file without one or of another format.
FlacCueSheet MusicFileCueSheet(const std::string& path);

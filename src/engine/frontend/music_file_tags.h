// The front end's way to ask what a music file says about itself (title, artist, album, track,
// disc, ReplayGain), for display: the file is loaded through the loader registry, and the
// decoder that would play it answers what it read (IMvMusic::Tags). Any thread; it reads the
// file, so not on the audio thread.
#pragma once

#include <string>

#include "engine/decoders/music_tags.h"

// All empty for a file without tags or one that cannot be loaded.
MusicTags MusicFileTags(const std::string& path);

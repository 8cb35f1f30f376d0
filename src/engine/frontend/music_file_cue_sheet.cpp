/*
 * Forwards the front end's request to the FLAC cue sheet reader.
 */
#include "engine/frontend/music_file_cue_sheet.h"

FlacCueSheet MusicFileCueSheet(const std::string& path) { return ReadFlacCueSheet(path); }

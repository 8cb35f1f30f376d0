// One range of a music file as a music of its own: a cue sheet's track. Its length, position
// and seeks are the range's (RangePlayer), its format, decoder and tags the file's.
#pragma once

#include <cstdint>
#include <string>

#include "engine/frontend/t_music.h"

// The frames [startFrame, endFrame) of `whole` (endFrame -1: to its end), in the file's own
// frames. Takes over whole's source: use `whole` no longer. Null, with *why set, when the
// range lies beyond the music's end or the music cannot seek to it.
TMusicPtr MusicRange(TMusicPtr whole, int64_t startFrame, int64_t endFrame, std::string* why = nullptr);
// Loads the file at path through the loader registry (LoadMusic) and answers that range of it.
TMusicPtr LoadMusicRange(const std::string& path, int64_t startFrame, int64_t endFrame, std::string* why = nullptr);

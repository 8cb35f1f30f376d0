// What a file the FFmpeg row plays says about itself: MP4 atoms, APE tags of Monkey's Audio,
// TTA and Musepack, ASF attributes of WMA, Matroska tags, as libavformat reads them. Any thread.
#pragma once

#include <string>

#include "engine/decoders/music_tags.h"

// False, tags untouched, when FFmpeg does not take the file for audio (see FfmpegInput).
bool ReadFfmpegTags(const std::string& path, MusicTags* tags);

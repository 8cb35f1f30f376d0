// The tags libavformat reads from the files the FFmpeg row plays (MP4 atoms, APE tags, WMA
// attributes, Matroska and Ogg stream tags), under the generic names it gives every container.
#pragma once

#include "engine/decoders/music_tags.h"

class FfmpegInput;

// The container's tags, then the audio stream's for what the container leaves out.
MusicTags FfmpegTags(const FfmpegInput& input);

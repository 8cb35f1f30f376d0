// TMusicWavPack: the loader type of WavPack files, decoded by WavPackPlayer. A hybrid file
// loaded from a path plays lossless when its correction file (the same path with "c" added,
// "song.wvc" beside "song.wv") lies beside it.
#pragma once

#include <string>

#include "engine/frontend/t_music.h"

class TMusicWavPack final : public TMusic {
 public:
  // Accepted (the source owning the stream and the correction file), refused with the
  // decoder's reason, or not mine. Only a file origin has a correction file.
  static LoadAnswer Loader(MvStreamPtr stream, const MusicOrigin& origin);
};

// TMusicWavPack: the loader type of WavPack files, decoded by WavPackPlayer. A hybrid file
// loaded from a path plays lossless when its correction file (the same path with "c" added,
// "song.wvc" beside "song.wv") lies beside it.
#pragma once

#include <string>

#include "engine/frontend/t_music.h"

class TMusicWavPack final : public TMusic {
 public:
  // Answers a music that owns the stream (and the correction file), or null and leaves the
  // stream to the next loader.
  static TMusicPtr Loader(IMvStream* stream, const std::string& url, std::string* why);
};

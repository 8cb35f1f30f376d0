// TMusicWav: the loader type of RIFF WAVE files (decoded by WavPlayer).
#pragma once

#include <string>

#include "engine/frontend/t_music.h"

class TMusicWav final : public TMusic {
 public:
  // Answers a music that owns the stream, or null and leaves the stream to the next loader.
  static TMusicPtr Loader(IMvStream* stream, const std::string& url, std::string& why);
  // Registers the loader once; later calls do nothing.
  static void Init();
  const char* DecoderName() const override;
};

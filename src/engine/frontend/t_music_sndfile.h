// TMusicSndfile: the loader type of the WAV-family and Apple containers our own WAV reader
// leaves (A-law, µ-law and ADPCM WAV, Wave64, AIFF, AIFF-C, CAF), decoded by SndfilePlayer.
#pragma once

#include <string>

#include "engine/frontend/t_music.h"

class TMusicSndfile final : public TMusic {
 public:
  // Answers a music that owns the stream, or null and leaves the stream to the next loader.
  static TMusicPtr Loader(IMvStream* stream, const std::string& url, std::string& why);
  // Registers the loader once; later calls do nothing.
  static void Init();
  const char* DecoderName() const override;
};

// TMusicFlac: the loader type for native FLAC files (FlacPlayer).
#pragma once

#include <string>

#include "engine/frontend/t_music.h"

class TMusicFlac final : public TMusic {
 public:
  // Answers a music that owns the stream, or null and leaves the stream to the next loader.
  static TMusicPtr Loader(IMvStream* stream, const std::string& url, std::string& why);
  // Registers the loader once: `Free lossless audio codec ".flac"`, extension "flac".
  static void Init();
  const char* DecoderName() const override;
};

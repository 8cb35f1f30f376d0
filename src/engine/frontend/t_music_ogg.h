// TMusicOgg: the loader type for Ogg Vorbis files (OggPlayer).
#pragma once

#include <string>

#include "engine/frontend/t_music.h"

class TMusicOgg final : public TMusic {
 public:
  // Answers a music that owns the stream, or null and leaves the stream to the next loader.
  static TMusicPtr Loader(IMvStream* stream, const std::string& url, std::string& why);
  // Registers the loader once: `OggVorbis ".ogg"`, extension "ogg".
  static void Init();
  const char* DecoderName() const override;
};

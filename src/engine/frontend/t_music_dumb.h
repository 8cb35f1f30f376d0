// TMusicDumb: the loader type for tracker modules (IT, XM, MOD, S3M), decoded by DumbPlayer.
#pragma once

#include <string>

#include "engine/frontend/t_music.h"

class TMusicDumb final : public TMusic {
 public:
  // Answers a music owning the stream, or null (stream left open) when it holds no module.
  static TMusicPtr Loader(IMvStream* stream, const std::string& url, std::string& why);
  // Registers the loader once, as "Tracker modules" with the extensions mod, xm, it, s3m.
  static void Init();
  const char* DecoderName() const override;
};

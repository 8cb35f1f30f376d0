// TMusicOpenMpt: the loader type for the tracker modules that the DUMB loader leaves: formats
// DUMB does not read (669, MED, MTM, ...) and modules it or its validator refuses. Decoded by
// OpenMptPlayer.
#pragma once

#include <string>

#include "engine/frontend/t_music.h"

class TMusicOpenMpt final : public TMusic {
 public:
  // Answers a music owning the stream, or null (stream left open) when libopenmpt refuses it;
  // then LastRefusal answers why, and `why` gets "module: ..." when libopenmpt took the
  // content for a module.
  static TMusicPtr Loader(IMvStream* stream, const std::string& url, std::string& why);
  // Why this thread's last call of Loader refused its stream ("" after an accepted one).
  static std::string LastRefusal();
  // Registers the loader once, as "More tracker modules" with every extension libopenmpt
  // reads except those of the tracker-module loader registered before it.
  static void Init();
  const char* DecoderName() const override;
};

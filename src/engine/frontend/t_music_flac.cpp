#include "engine/frontend/t_music_flac.h"

#include <mutex>

#include "engine/decoders/flac_player.h"
#include "engine/frontend/mv_loader.h"

TMusicPtr TMusicFlac::Loader(IMvStream* stream, const std::string& /*url*/, std::string& why) {
  return LoadWith<TMusicFlac, &LoadFlac>(stream, why);
}

void TMusicFlac::Init() {
  static std::once_flag once;
  // Also FLAC in an Ogg container, which carries the generic Ogg audio extension.
  MvRegisterFormatOnce(once, &TMusicFlac::Loader, "Free lossless audio codec \".flac\"", "flac,oga");
}

const char* TMusicFlac::DecoderName() const { return "libFLAC"; }

#include "engine/frontend/t_music_flac.h"

#include <mutex>

#include "engine/decoders/flac_player.h"
#include "engine/frontend/mv_loader.h"

TMusicPtr TMusicFlac::Loader(IMvStream* stream, const std::string& /*url*/) {
  return LoadWith<TMusicFlac, &LoadFlac>(stream);
}

void TMusicFlac::Init() {
  static std::once_flag once;
  MvRegisterFormatOnce(once, &TMusicFlac::Loader, "Free lossless audio codec \".flac\"", "flac");
}

const char* TMusicFlac::DecoderName() const { return "libFLAC"; }

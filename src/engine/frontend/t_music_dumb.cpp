#include "engine/frontend/t_music_dumb.h"

#include <mutex>

#include "engine/decoders/dumb_player.h"
#include "engine/frontend/mv_loader.h"

TMusicPtr TMusicDumb::Loader(IMvStream* stream, const std::string& /*url*/, std::string& why) {
  return LoadWith<TMusicDumb, &LoadDumb>(stream, why);
}

void TMusicDumb::Init() {
  static std::once_flag once;
  MvRegisterFormatOnce(once, &TMusicDumb::Loader, "Tracker modules \".mod,.xm,.it,.s3m\"", "mod,xm,it,s3m");
}

const char* TMusicDumb::DecoderName() const { return "DUMB"; }

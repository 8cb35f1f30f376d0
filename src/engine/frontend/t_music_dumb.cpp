#include "t_music_dumb.h"

#include <mutex>

#include "dumb_player.h"
#include "mv_loader.h"

TMusicPtr TMusicDumb::Loader(IMvStream* stream, const std::string& /*url*/) {
  return LoadWith<TMusicDumb, &LoadDumb>(stream);
}

void TMusicDumb::Init() {
  static std::once_flag once;
  MvRegisterFormatOnce(once, &TMusicDumb::Loader, "Tracker modules \".mod,.xm,.it,.s3m\"", "mod,xm,it,s3m");
}

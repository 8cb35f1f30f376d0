#include "engine/frontend/t_music_sndfile.h"

#include <mutex>

#include "engine/decoders/sndfile_player.h"
#include "engine/frontend/mv_loader.h"

TMusicPtr TMusicSndfile::Loader(IMvStream* stream, const std::string& /*url*/, std::string& why) {
  return LoadWith<TMusicSndfile, &LoadSndfile>(stream, why);
}

void TMusicSndfile::Init() {
  static std::once_flag once;
  // "wav" is the WAV loader's: the filter names each extension once.
  MvRegisterFormatOnce(once, &TMusicSndfile::Loader, "AIFF, Wave64 and CAF \".aif,.aiff,.aifc,.w64,.caf\"",
                       "aif,aiff,aifc,w64,caf");
}

const char* TMusicSndfile::DecoderName() const { return "libsndfile"; }

/*
 * Ogg Vorbis loader: Loader hands the stream to LoadOgg through LoadWith and ignores the url, Init
 * registers it once under "ogg", and DecoderName answers "libvorbisfile".
 */
#include "engine/frontend/t_music_ogg.h"

#include <mutex>

#include "engine/frontend/mv_loader.h"
#include "engine/decoders/ogg_player.h"

TMusicPtr TMusicOgg::Loader(IMvStream* stream, const std::string& /*url*/, std::string& why) {
  return LoadWith<TMusicOgg, &LoadOgg>(stream, why);
}

void TMusicOgg::Init() {
  static std::once_flag once;
  MvRegisterFormatOnce(once, &TMusicOgg::Loader, "OggVorbis \".ogg\"", "ogg");
}

const char* TMusicOgg::DecoderName() const { return "libvorbisfile"; }

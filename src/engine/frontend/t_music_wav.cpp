/*
 * RIFF WAVE loader for the built-in reader: Loader hands the stream to LoadWav through LoadWith,
 * ignoring the url, and Init registers it once under "wav".
 */
#include "engine/frontend/t_music_wav.h"

#include <mutex>

#include "engine/frontend/mv_loader.h"
#include "engine/decoders/wav_player.h"

TMusicPtr TMusicWav::Loader(IMvStream* stream, const std::string& /*url*/, std::string& why) {
  return LoadWith<TMusicWav, &LoadWav>(stream, why);
}

void TMusicWav::Init() {
  static std::once_flag once;
  MvRegisterFormatOnce(once, &TMusicWav::Loader, "Waveform audio \".wav\"", "wav");
}

const char* TMusicWav::DecoderName() const { return "built-in WAV reader"; }

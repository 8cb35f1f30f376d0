#include "engine/frontend/engine_init.h"

#include <mutex>

#include "engine/frontend/channel_functions.h"
#include "engine/frontend/mv_loader.h"
#include "platform/t_audio_sample.h"
#include "engine/frontend/t_music_dumb.h"
#include "engine/frontend/t_music_flac.h"
#include "engine/frontend/t_music_ogg.h"
#include "engine/frontend/t_music_openmpt.h"
#include "engine/frontend/t_music_sndfile.h"
#include "engine/frontend/t_music_wav.h"
#include "engine/frontend/t_music_wavpack.h"
#include "engine/frontend/t_mv_rt_audio_driver.h"
#include "engine/frontend/t_mv_stream_driver.h"

namespace {

void FormatModulesInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Content is offered to the loaders in this order. Formats that can be told by their magic
    // bytes come first; the tracker readers come last because a MOD has no reliable signature
    // and would claim almost anything.
    TMusicFlac::Init();  // "fLaC" (maybe behind ID3v2 tags), or "OggS" with a FLAC mapping header
    TMusicWav::Init();   // "RIFF" ... "WAVE"
    // After our WAV reader, which keeps the WAV files it plays; libsndfile takes the ones it
    // refuses (A-law, ADPCM, ...) and the other containers of its kind by their magic.
    TMusicSndfile::Init();
    TMusicOgg::Init();   // "OggS" pages carrying Vorbis headers
    TMusicWavPack::Init();  // "wvpk"
    TMusicDumb::Init();  // a MOD has no reliable signature
    // After DUMB, so that DUMB keeps every module it accepts; libopenmpt gets the formats DUMB
    // does not read and the modules DUMB or its validator refused.
    TMusicOpenMpt::Init();
  });
}

}  // namespace

void MvFrontendInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    MvLoader::List();
    TMvStreamDriver::Map();
    SetAudioSampleLoader(&LoadMusicSample);
  });
}

void MvEngineInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    MvFrontendInit();
    TMvRtAudioDriver::Init();  // creates and registers "MV RtAudio"; nothing starts yet
    FormatModulesInit();
  });
}

void MvDecodingInit() {
  MvFrontendInit();
  FormatModulesInit();
}

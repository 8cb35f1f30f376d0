#include "engine_init.h"

#include <mutex>

#include "channel_functions.h"
#include "mv_loader.h"
#include "t_audio_sample.h"
#include "t_music_dumb.h"
#include "t_music_flac.h"
#include "t_music_ogg.h"
#include "t_music_wav.h"
#include "t_mv_rt_audio_driver.h"
#include "t_mv_stream_driver.h"

namespace {

void FormatModulesInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Content is offered to the loaders in this order. Formats that can be told by their magic
    // bytes come first; the tracker readers come last because a MOD has no reliable signature
    // and would claim almost anything.
    TMusicFlac::Init();  // "fLaC"
    TMusicWav::Init();   // "RIFF" ... "WAVE"
    TMusicOgg::Init();   // "OggS" pages carrying Vorbis headers
    TMusicDumb::Init();  // last: a MOD has no reliable signature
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

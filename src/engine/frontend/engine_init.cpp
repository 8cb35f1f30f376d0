#include "engine_init.h"

#include <mutex>

#include "mv_loader.h"
#include "t_music_dumb.h"
#include "t_music_flac.h"
#include "t_music_ogg.h"
#include "t_music_wav.h"

void MvFrontendInit() {
  static std::once_flag once;
  std::call_once(once, [] { MvLoader::List(); });
}

void MvEngineInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    MvFrontendInit();
    // Content is offered to the loaders in this order. Formats that can be told by their magic
    // bytes come first; the tracker readers come last because a MOD has no reliable signature
    // and would claim almost anything.
    TMusicFlac::Init();  // "fLaC"
    TMusicWav::Init();   // "RIFF" ... "WAVE"
    TMusicOgg::Init();   // "OggS" pages carrying Vorbis headers
    TMusicDumb::Init();  // last: a MOD has no reliable signature
  });
}

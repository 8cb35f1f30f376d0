#include "engine_init.h"

#include <mutex>

#include "mv_loader.h"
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
    // FLAC goes first, ahead of WAV.
    TMusicWav::Init();
    // Ogg Vorbis, then the tracker modules, go after WAV.
  });
}

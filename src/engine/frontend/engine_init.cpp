#include "engine_init.h"

#include <mutex>

#include "mv_loader.h"
#include "t_music_dumb.h"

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
    // Format modules register here (FLAC, WAV, Ogg Vorbis, tracker modules), e.g.
    // TMusicWav::Init(), which calls MvRegisterFormatOnce.
    TMusicDumb::Init();  // last: a MOD has no reliable signature
  });
}

#include "engine/frontend/t_music_dumb.h"

#include <mutex>

#include "engine/decoders/module_engine_choice.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/t_music_openmpt.h"

TMusicPtr TMusicDumb::Loader(IMvStream* stream, const std::string& /*url*/, std::string& why) {
  if (!stream) return nullptr;
  ModuleEngineChoice choice = LoadModuleWithChosenEngine(stream, &why);
  if (choice.dumb) return Wrap<TMusicDumb>(MvRef<IMvMusic>(choice.dumb.get()), stream);
  // DUMB's song is not the one libopenmpt plays: libopenmpt plays it.
  if (choice.openmpt) return Wrap<TMusicOpenMpt>(MvRef<IMvMusic>(choice.openmpt.get()), stream);
  return nullptr;
}

void TMusicDumb::Init() {
  static std::once_flag once;
  MvRegisterFormatOnce(once, &TMusicDumb::Loader, "Tracker modules \".mod,.xm,.it,.s3m\"", "mod,xm,it,s3m");
}

const char* TMusicDumb::DecoderName() const { return "DUMB"; }

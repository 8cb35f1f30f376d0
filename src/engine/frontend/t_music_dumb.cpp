#include "engine/frontend/t_music_dumb.h"

#include "engine/decoders/module_engine_choice.h"
#include "engine/frontend/t_music_kinds.h"

TMusicPtr TMusicDumb::Loader(IMvStream* stream, const std::string& /*url*/, std::string* why) {
  if (!stream) return nullptr;
  ModuleEngineChoice choice = LoadModuleWithChosenEngine(stream, why);
  if (choice.dumb) return Wrap<TMusicDumb>(std::move(choice.dumb), stream);
  if (!choice.openmpt) return nullptr;
  // DUMB's song is not the one libopenmpt plays: libopenmpt plays it, and says so.
  TMusicPtr music = Wrap<TMusicOpenMpt>(std::move(choice.openmpt), stream);
  music->Decoder = "libopenmpt";
  return music;
}

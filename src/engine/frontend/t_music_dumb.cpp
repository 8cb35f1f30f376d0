#include "engine/frontend/t_music_dumb.h"

#include "engine/decoders/module_engine_choice.h"
#include "engine/frontend/t_music_kinds.h"

LoadAnswer TMusicDumb::Loader(MvStreamPtr stream, const MusicOrigin& /*origin*/) {
  if (!stream) return LoadAnswer::NotMine(nullptr);
  std::string why;
  ModuleEngineChoice choice = LoadModuleWithChosenEngine(stream.get(), &why);
  if (!choice.openmpt) return Answer<TMusicDumb>(std::move(stream), std::move(choice.dumb), std::move(why));
  // DUMB's song is not the one libopenmpt plays: libopenmpt plays it, and says so.
  LoadAnswer answer = Answer<TMusicOpenMpt>(std::move(stream), std::move(choice.openmpt), std::move(why));
  TMusicPtr music = answer.TakeMusic();
  music->Decoder = "libopenmpt";
  return LoadAnswer::Accepted(std::move(music));
}

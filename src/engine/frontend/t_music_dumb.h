// TMusicDumb: the loader type of the modules DUMB reads (IT, XM, MOD, S3M). DUMB plays them,
// unless its song differs from libopenmpt's (module_engine_choice.h): then libopenmpt does, and
// the music names it as its decoder.
#pragma once

#include <string>

#include "engine/frontend/t_music.h"

class TMusicDumb final : public TMusic {
 public:
  // Accepted (by DUMB or libopenmpt), refused with DUMB's reason, or not mine.
  static LoadAnswer Loader(MvStreamPtr stream, const MusicOrigin& origin);
};

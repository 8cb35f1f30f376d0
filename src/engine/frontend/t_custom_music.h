// A music whose PCM comes from the application's own FillBuffer. It has no engine source, so
// the cue and stream functions refuse it; the loader registry never produces one.
//
// API for programs that embed the engine; mvplayer does not use it.
#pragma once

#include "engine/frontend/t_music.h"

class TCustomMusic : public TMusic {
 public:
  static LoadAnswer Loader(MvStreamPtr stream, const MusicOrigin& origin);  // always not mine

  int32_t FillBuffer(uint8_t* buffer, int32_t size) override = 0;

  int32_t SampleRate = 44100;
  int32_t Bits = 16;
  int32_t Channels = 2;
};

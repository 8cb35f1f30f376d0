// Holder of an engine effect, with a reference on it. The engine has no effect implementation,
// so nothing sets _effect; AddChannelEffect ignores an effect without one.
//
// API for programs that embed the engine; mvplayer does not use it.
#pragma once

#include <memory>

#include "engine/decoders/mv_ref.h"

class IMvEffect;

class TMvEffect {
 public:
  TMvEffect();
  TMvEffect(const TMvEffect&) = delete;
  TMvEffect& operator=(const TMvEffect&) = delete;
  ~TMvEffect();  // gives back the reference on _effect

  MvRef<IMvEffect> _effect;
};

using TMvEffectPtr = std::shared_ptr<TMvEffect>;

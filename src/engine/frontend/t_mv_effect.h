// Holder of an engine effect. The engine has no effect implementation, so nothing sets
// _effect; AddChannelEffect ignores an effect without one.
#pragma once

#include <memory>

class IMvEffect;

class TMvEffect {
 public:
  IMvEffect* _effect = nullptr;
};

using TMvEffectPtr = std::shared_ptr<TMvEffect>;

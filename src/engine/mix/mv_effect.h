// IMvEffect: the attach point for effects. An effect is itself a music source placed between a
// channel and the source it processes: Mv_AddEffect links the channel's current source to the
// effect and makes the effect the channel's source. No effect exists in this system yet.
#pragma once

#include "engine/mix/mv_channel.h"
#include "engine/decoders/mv_music.h"

class IMvEffect : public IMvMusic {
 public:
  // Called once by Mv_AddEffect, after `link` has been set.
  virtual void Attach() = 0;

  // The source this effect processes. The channel's reference on that source passes to the
  // effect with the link; the effect gives it back when it is disposed of.
  IMvMusic* link = nullptr;
};

// Under the registry lock: effect->link = the channel's source, the channel's source = effect
// (retained for the channel), then effect->Attach(). Null arguments do nothing.
void Mv_AddEffect(IMvChannel* channel, IMvEffect* effect);

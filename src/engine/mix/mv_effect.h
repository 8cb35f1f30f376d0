// IMvEffect: the attach point for effects. An effect is itself a music source placed between a
// channel and the source it processes: Mv_AddEffect links the channel's current source to the
// effect and makes the effect the channel's source.
//
// API for programs that embed the engine; mvplayer does not use it (no effect exists in this system yet).
#pragma once

#include "engine/mix/mv_channel.h"
#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"

class IMvEffect : public IMvMusic {
 public:
  // Called once by Mv_AddEffect, after `link` has been set.
  virtual void Attach() = 0;

  // The source this effect processes. The channel's reference on that source passes to the
  // effect with the link and is given back when the effect is destroyed.
  MvRef<IMvMusic> link;
};

// Under the registry lock: effect->link = the channel's source, the channel's source = effect
// (with a reference of the channel's own), then effect->Attach(). Null arguments do nothing.
void Mv_AddEffect(IMvChannel* channel, IMvEffect* effect);

#include "engine/mix/mv_effect.h"

#include <mutex>

#include "engine/mix/channel_registry.h"

void Mv_AddEffect(IMvChannel* channel, IMvEffect* effect) {
  if (!channel || !effect) return;
  std::lock_guard<MvMutex> registry(ChannelRegistryLock());
  effect->Retain();  // the channel's reference, given back when the channel lets go of its source
  effect->link = channel->source.exchange(effect);
  effect->Attach();
}

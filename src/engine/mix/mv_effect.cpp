/*
 * Inserts an effect between a channel and its source, swapping sources while holding the registry
 * lock.
 */
#include "engine/mix/mv_effect.h"

#include <mutex>

#include "engine/mix/channel_registry.h"

void Mv_AddEffect(IMvChannel* channel, IMvEffect* effect) {
  if (!channel || !effect) return;
  std::lock_guard<MvMutex> registry(ChannelRegistryLock());
  // SwapSource answers the reference on the previous source, which passes to the effect as its
  // link.
  effect->link = channel->SwapSource(MvRef<IMvMusic>(effect));
  effect->Attach();
}

/*
 * Holds the single list of playback channels and its recursive lock, both created during static
 * initialisation and never freed. RegisterChannel appends under the lock; the mix pass reads
 * ChannelList and calls ReapReleasedChannels while holding it, and reaped channels are handed to
 * the reclaim queue instead of being deleted here.
 */
#include "engine/mix/channel_registry.h"

#include <algorithm>
#include <mutex>

#include "engine/mix/mv_channel.h"
#include "engine/mix/reclaim_queue.h"

namespace {

struct Registry {
  MvMutex lock;
  std::vector<IMvChannel*> channels;
  // With 256 slots reserved, the first 256 registrations append without reallocating the list.
  Registry() { channels.reserve(256); }
};

// Built on first use and deliberately never destroyed (see the header).
Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

// Forces construction during static initialisation, before any thread can race for it.
[[maybe_unused]] const bool g_registryReady = (TheRegistry(), true);

}  // namespace

MvMutex& ChannelRegistryLock() { return TheRegistry().lock; }
void LockChannelRegistry() { TheRegistry().lock.Lock(); }
void UnlockChannelRegistry() { TheRegistry().lock.Unlock(); }

void RegisterChannel(IMvChannel* channel) {
  if (!channel) return;
  ReclaimQueue::Start();
  std::lock_guard<MvMutex> guard(ChannelRegistryLock());
  TheRegistry().channels.push_back(channel);
}

int32_t CountChannels() {
  std::lock_guard<MvMutex> guard(ChannelRegistryLock());
  return static_cast<int32_t>(TheRegistry().channels.size());
}

std::vector<IMvChannel*>& ChannelList() { return TheRegistry().channels; }

int32_t ReapReleasedChannels() {
  std::vector<IMvChannel*>& list = TheRegistry().channels;
  // remove_if keeps the remaining channels in registration order, which is the mix order.
  const auto end = std::remove_if(list.begin(), list.end(), [](IMvChannel* channel) { return ReclaimIfReleased(channel); });
  const auto freed = static_cast<int32_t>(list.end() - end);
  list.erase(end, list.end());
  return freed;
}

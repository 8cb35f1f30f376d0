// The process-wide channel registry: the ordered list of playback channels that the output
// mix pass mixes, in registration order, and the lock that guards it.
//
// Lock order, everywhere in the engine: the registry lock, then a channel's own mutex, then an
// in-memory sound's mutex. No path takes them in another order. All three are recursive
// MvMutex locks, waited for without a time limit.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/mv_mutex.h"

class IMvChannel;

// The registry lock (exists from program start and is never destroyed, so that an audio thread
// still running at process exit never meets a destroyed lock or list).
MvMutex& ChannelRegistryLock();
void LockChannelRegistry();
void UnlockChannelRegistry();

// Appends a heap-allocated channel, under the registry lock. From then on the channel is freed
// only by the mix pass's reaping (FreeIfReleased), after Mv_ReleaseChannel.
void RegisterChannel(IMvChannel* channel);
// Number of registered channels, under the registry lock.
int32_t CountChannels();

// The list itself, for the mix pass: only while holding the registry lock.
std::vector<IMvChannel*>& ChannelList();
// Frees and removes every channel that FreeIfReleased accepts; the caller holds the registry
// lock. Answers how many were freed. Allocates nothing.
int32_t ReapReleasedChannels();

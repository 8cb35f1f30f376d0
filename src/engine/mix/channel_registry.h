// The process-wide channel registry: the ordered list of playback channels that the output
// mix pass mixes, in registration order, and the lock that guards it.
//
// Lock order, everywhere in the engine: the registry lock, then a source's gate. No path takes
// them in another order. The registry lock is a recursive MvMutex; the gate (source_gate.h) is
// not recursive, and the
// audio thread only tries it, so the callback waits only for the registry lock, which no thread
// holds across file reads or destruction of a source.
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
// only through the mix pass's reaping (ReclaimIfReleased), after Mv_ReleaseChannel. Starts the
// reclaim queue's thread (reclaim_queue.h) on first use.
void RegisterChannel(IMvChannel* channel);
// Number of registered channels, under the registry lock.
int32_t CountChannels();

// The list itself, for the mix pass: only while holding the registry lock.
std::vector<IMvChannel*>& ChannelList();
// Removes every channel that ReclaimIfReleased accepts (it is destroyed later, on another
// thread); the caller holds the registry lock. Answers how many. Allocates and frees nothing.
int32_t ReapReleasedChannels();

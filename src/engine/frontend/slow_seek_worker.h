// The seeks that may take far longer than an output period (IMvMusic::SeekIsSlow: a module's
// first seek past 30 s builds its checkpoints with a pass over the whole song) run on a thread
// of their own, so that the caller - the window's slider, the session bus - returns at once.
// The seek holds the source's gate there (IMvChannel::Seek) while the channel leaves its blocks
// out; of requests made meanwhile, the latest wins.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/t_channel.h"

// Queues the seek of `channel` (kept alive until it ran). Any thread but the audio thread.
void PostSlowSeek(const TChannelPtr& channel, int64_t position, int unit);
// Waits until no posted seek is waiting or running; false when `deadline` passed first.
bool WaitForSlowSeeks(std::chrono::milliseconds deadline);

// ReclaimQueue: released channels on their way to destruction. The mix pass reaps a released
// channel on the audio thread, where destroying it (its source's decoder: fclose, module and
// decoder frees, large buffers) must not run, so it only pushes the channel here; a thread of
// the queue's own, woken by the push, destroys it (and any call of DestroyQueued does it at once).
//
// Threads: Push on the audio thread (lock-free, allocates nothing: the link lives in the
// channel); everything else on other threads.
#pragma once

class IMvChannel;

namespace ReclaimQueue {

// Starts the destroying thread if it does not run yet. Called by the application when it
// registers a channel, so that the thread exists before the mix pass can reap anything.
void Start();
// Queues the channel for destruction. Audio thread; never waits.
void Push(IMvChannel* channel);
// Destroys every channel queued so far on the calling thread, and waits for those the queue's
// thread took before, so that every channel pushed before the call is gone when it returns.
// Answers how many it destroyed itself. Not on the audio thread.
int DestroyQueued();

}  // namespace ReclaimQueue

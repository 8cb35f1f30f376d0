#include "engine/mix/reclaim_queue.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/mix/mv_channel.h"

namespace {

// A stack linked through IMvChannel::reclaimNext: Push swaps the new top in, and the
// destroying side takes the whole stack at once, so neither side ever sees a half-linked entry.
// Trivially destructible, so queued channels stay reachable at process exit.
std::atomic<IMvChannel*> g_top{nullptr};
// Bumped by every push (and by the stop), for the destroying thread to wait on.
std::atomic<uint32_t> g_signal{0};
// Channels pushed and destroyed so far (wrapping), for DestroyQueued to wait on the thread's batch.
std::atomic<uint32_t> g_pushed{0};
std::atomic<uint32_t> g_destroyed{0};

// The destroying thread; stopped and joined at process exit (it is built after the engine's
// other static objects, so it is destroyed before them).
class Destroyer {
 public:
  Destroyer() : thread_([this] { Run(); }) {}
  ~Destroyer() {
    stop_.store(true);
    g_signal.fetch_add(1);
    g_signal.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    uint32_t seen = g_signal.load();
    while (!stop_.load()) {
      ReclaimQueue::DestroyQueued();
      g_signal.wait(seen);
      seen = g_signal.load();
    }
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

namespace ReclaimQueue {

void Start() { static Destroyer destroyer; }

void Push(IMvChannel* channel) {
  if (!channel) return;
  IMvChannel* top = g_top.load(std::memory_order_relaxed);
  do {
    channel->reclaimNext = top;
  } while (!g_top.compare_exchange_weak(top, channel, std::memory_order_release, std::memory_order_relaxed));
  g_pushed.fetch_add(1, std::memory_order_relaxed);
  g_signal.fetch_add(1, std::memory_order_release);
  g_signal.notify_one();
}

int DestroyQueued() {
  const uint32_t pushed = g_pushed.load();
  IMvChannel* channel = g_top.exchange(nullptr, std::memory_order_acquire);
  int destroyed = 0;
  while (channel) {
    IMvChannel* next = channel->reclaimNext;
    delete channel;
    channel = next;
    ++destroyed;
  }
  if (destroyed > 0) {
    g_destroyed.fetch_add(static_cast<uint32_t>(destroyed));
    g_destroyed.notify_all();
  }
  // Another caller (the queue's thread) may still be destroying what it took before this call.
  for (uint32_t done = g_destroyed.load(); static_cast<int32_t>(done - pushed) < 0; done = g_destroyed.load()) {
    g_destroyed.wait(done);
  }
  return destroyed;
}

}  // namespace ReclaimQueue

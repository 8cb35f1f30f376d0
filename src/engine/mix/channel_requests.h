// ChannelRequests: what the application asks of a playback channel's audio-thread state, in a
// bounded queue that the mix pass empties at the start of the channel's next block, before the
// fill. The audio thread never waits on it: producers (application threads) are serialised
// among themselves by a mutex the consumer never takes, and producer and consumer meet only in
// two atomic indices.
//
// Consumer: whoever holds the registry lock for the channel (the mix pass, or Cue when it binds
// another source and drops what was asked of the previous one).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

struct ChannelRequest {
  enum class Kind : int32_t {
    kSourceMoved,  // the source was repositioned (under its gate): play on from there
    kAdjustRate,   // rate adjuster: `amount` replaces it on opposite sign, else adds to it
  };
  Kind kind = Kind::kSourceMoved;
  double amount = 0.0;
};

class ChannelRequests {
 public:
  static constexpr uint32_t kCapacity = 32;

  // Application threads. False when the queue is full (the mix pass has not run for a while);
  // the request is then not queued.
  bool Post(const ChannelRequest& request) {
    std::lock_guard<std::mutex> producers(producers_);
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
    slots_[tail % kCapacity] = request;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // The consumer: hands every queued request, oldest first, to apply(request). Never waits,
  // allocates nothing.
  template <typename Apply>
  void Drain(Apply&& apply) {
    uint32_t head = head_.load(std::memory_order_relaxed);
    const uint32_t tail = tail_.load(std::memory_order_acquire);
    for (; head != tail; ++head) {
      apply(slots_[head % kCapacity]);
      head_.store(head + 1, std::memory_order_release);
    }
  }

 private:
  std::array<ChannelRequest, kCapacity> slots_{};
  std::atomic<uint32_t> head_{0};  // next to apply; written by the consumer
  std::atomic<uint32_t> tail_{0};  // next free slot; written by producers
  std::mutex producers_;
};

// SourceGate: who may run a source's decoder (FillBuffer, Seek) right now. One holder at a time:
// the mix pass for a channel's fill, a streaming worker, or an application call on the music.
//
// The audio thread only ever tries (TryEnter) and skips the channel's block when the gate is
// held, so that a seek reading a file on another thread never makes the callback wait. Every
// other thread waits in Enter, which is allowed to block (it waits at most for one fill, or for
// another thread's operation). Not recursive.
#pragma once

#include <atomic>

class SourceGate {
 public:
  SourceGate() = default;
  SourceGate(const SourceGate&) = delete;
  SourceGate& operator=(const SourceGate&) = delete;

  // Never waits: true when the caller now holds the gate. Any thread (the audio thread's form).
  bool TryEnter() { return !held_.exchange(true, std::memory_order_acquire); }
  // Waits until the caller holds the gate. Not on the audio thread.
  void Enter() {
    while (held_.exchange(true, std::memory_order_acquire)) held_.wait(true, std::memory_order_relaxed);
  }
  void Leave() {
    held_.store(false, std::memory_order_release);
    held_.notify_all();
  }

  // Holds the gate for a scope (waiting for it, so not on the audio thread).
  class Hold {
   public:
    explicit Hold(SourceGate& gate) : gate_(gate) { gate_.Enter(); }
    ~Hold() { gate_.Leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    SourceGate& gate_;
  };

 private:
  std::atomic<bool> held_{false};
};

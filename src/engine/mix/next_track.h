// NextTrack: the source that follows a channel's source without a gap, made ready ahead of the
// join: loaded, its first fill decoded into a resampler of its own, and a history sized for it.
// At the join the audio thread exchanges the channel's resampler state, source and history
// with these (nothing is allocated or freed there); the bundle then holds what the previous
// source left, and the application frees it.
//
// Threads: Prepare runs on an application or loader thread (it decodes and allocates), never on
// the audio thread. Hand-over through IMvChannel::CueNext / TakeJoined.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"
#include "engine/mix/channel_history.h"
#include "engine/mix/part_converters.h"
#include "engine/mix/resampler.h"

class IMvSound;

class NextTrack {
 public:
  // Rewinds `source` to its start and decodes its first resampler fill, holding its gate.
  // Null when source is null or its format cannot be played.
  static std::unique_ptr<NextTrack> Prepare(IMvMusic* source);

  NextTrack(const NextTrack&) = delete;
  NextTrack& operator=(const NextTrack&) = delete;

  // Before the join: the next source and its state; after it: the previous source's.
  MvRef<IMvMusic> source;
  IMvSound* sound = nullptr;  // source as an in-memory sound, when it is one
  Resampler resampler;
  std::unique_ptr<ChannelHistory> history;
  // A source of several formats: the converters of its parts (the first part's lent to
  // `resampler`).
  PartConverters partConverters;
  // The first frame of the next source, as the resampler scales it (full scale 1.0): what the
  // previous source's last frame is interpolated towards.
  double firstLeft = 0.0;
  double firstRight = 0.0;
  // Set by the audio thread when it has played into this source (read after TakeJoined).
  bool joined = false;

 private:
  NextTrack() = default;
};

// Bundles handed between two threads, oldest first: one producer and one consumer, bounded,
// never waits, never allocates (the cue from the application to the audio thread, and the
// joined bundles back).
class NextTrackRing {
 public:
  static constexpr uint32_t kCapacity = 4;
  // Producer. False when full (nothing is taken then).
  bool Push(NextTrack* track) {
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
    slots_[tail % kCapacity] = track;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Consumer. Null when empty.
  NextTrack* Pop() {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    NextTrack* track = slots_[head % kCapacity];
    head_.store(head + 1, std::memory_order_release);
    return track;
  }

 private:
  NextTrack* slots_[kCapacity] = {};
  std::atomic<uint32_t> head_{0};  // written by the consumer
  std::atomic<uint32_t> tail_{0};  // written by the producer
};

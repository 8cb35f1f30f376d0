#include "engine/output/period_history.h"

#include <algorithm>
#include <atomic>

#include "engine/mix/mv_channel.h"

namespace {

constexpr size_t kSlots = 32;          // about 0.75 s of 1024-frame periods
constexpr size_t kLevelChannels = 16;  // channels whose levels a period keeps
constexpr int64_t kKeepAfterAsked = 2 * 44100;

// Every field is atomic, so that a read racing a rewrite is merely inconsistent (and then
// thrown away by the sequence check), never undefined.
struct Slot {
  std::atomic<uint32_t> sequence{0};  // odd while being written
  std::atomic<int64_t> start{-1};
  std::atomic<int32_t> frames{0};     // frames of the period
  std::atomic<int32_t> kept{0};       // of them in samples
  std::atomic<float> samples[2 * kHistoryFrames];
  std::atomic<int32_t> channelCount{0};  // channels mixed, may exceed kLevelChannels
  std::atomic<const IMvChannel*> channels[kLevelChannels];
  std::atomic<double> left[kLevelChannels];
  std::atomic<double> right[kLevelChannels];
};

Slot g_slots[kSlots];
std::atomic<uint64_t> g_written{0};           // periods ever recorded; written by the mix pass
std::atomic<int64_t> g_wantedUntil{-1};       // mix-pass frame up to which periods are kept
std::atomic<int64_t> g_lastStart{0};          // start of the newest period mixed

constexpr auto kRelaxed = std::memory_order_relaxed;
// A slot's fields are stored with release and loaded with acquire (plain moves on x86) instead
// of fences around relaxed accesses: a reader that sees one field of a newer write then also
// sees that write's odd sequence, and ThreadSanitizer checks this ordering (it ignores fences).
constexpr auto kPublish = std::memory_order_release;
constexpr auto kObserve = std::memory_order_acquire;

// Reads a slot consistently through `read`, which answers whether the slot is the one wanted.
template <typename Read>
bool ReadSlot(int64_t at, Read read) {
  const uint64_t written = g_written.load(std::memory_order_acquire);
  const uint64_t count = std::min<uint64_t>(written, kSlots);
  for (uint64_t k = 0; k < count; ++k) {
    Slot& slot = g_slots[(written - 1 - k) % kSlots];
    const uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    const int64_t start = slot.start.load(kObserve);
    const int32_t frames = slot.frames.load(kObserve);
    if (at >= 0 && (at < start || at >= start + frames)) continue;
    const bool ok = read(slot);
    if (slot.sequence.load(kRelaxed) != before) return false;
    return ok;
  }
  return false;
}

}  // namespace

void RecordPeriod(int64_t start, const float* out, int32_t frames, const std::vector<IMvChannel*>& channels) {
  g_lastStart.store(start, kRelaxed);
  if (start >= g_wantedUntil.load(kRelaxed) || frames <= 0) return;
  const uint64_t index = g_written.load(kRelaxed);
  Slot& slot = g_slots[index % kSlots];
  const uint32_t sequence = slot.sequence.load(kRelaxed);
  slot.sequence.store(sequence + 1, kRelaxed);
  slot.start.store(start, kPublish);
  slot.frames.store(frames, kPublish);
  const int32_t kept = std::min(frames, kHistoryFrames);
  slot.kept.store(kept, kPublish);
  for (int32_t i = 0; i < 2 * kept; ++i) slot.samples[i].store(out[i], kPublish);
  const size_t count = std::min(channels.size(), kLevelChannels);
  for (size_t i = 0; i < count; ++i) {
    double l = 0.0;
    double r = 0.0;
    channels[i]->GetLevels(&l, &r);
    slot.channels[i].store(channels[i], kPublish);
    slot.left[i].store(l, kPublish);
    slot.right[i].store(r, kPublish);
  }
  slot.channelCount.store(static_cast<int32_t>(channels.size()), kPublish);
  slot.sequence.store(sequence + 2, std::memory_order_release);
  g_written.store(index + 1, std::memory_order_release);
}

int32_t CopyPeriodAt(int64_t at, float* destination, int32_t frames) {
  g_wantedUntil.store(g_lastStart.load(kRelaxed) + kKeepAfterAsked, kRelaxed);
  if (!destination || frames <= 0) return 0;
  int32_t copied = 0;
  const bool ok = ReadSlot(at, [&](Slot& slot) {
    copied = std::min(frames, slot.kept.load(kObserve));
    for (int32_t i = 0; i < 2 * copied; ++i) destination[i] = slot.samples[i].load(kObserve);
    return true;
  });
  return ok ? copied : 0;
}

bool LevelsAt(int64_t at, const IMvChannel* channel, double* left, double* right) {
  g_wantedUntil.store(g_lastStart.load(kRelaxed) + kKeepAfterAsked, kRelaxed);
  double l = 0.0;
  double r = 0.0;
  const bool ok = ReadSlot(at, [&](Slot& slot) {
    const auto count = static_cast<size_t>(std::max(slot.channelCount.load(kObserve), 0));
    for (size_t i = 0; i < std::min(count, kLevelChannels); ++i) {
      if (slot.channels[i].load(kObserve) == channel) {
        l = slot.left[i].load(kObserve);
        r = slot.right[i].load(kObserve);
        return true;
      }
    }
    return count < kLevelChannels;  // not mixed in that period: silent
  });
  if (ok) {
    if (left) *left = l;
    if (right) *right = r;
  }
  return ok;
}

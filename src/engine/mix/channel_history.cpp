#include "engine/mix/channel_history.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/mix/resampler.h"

namespace {

std::atomic<bool> g_enabled{false};

// Half a second of source data at up to twice the normal rate, and the periods of three
// quarters of a second of 1024-frame periods: more than any queue the output rewinds.
constexpr double kSeconds = 0.5;
constexpr double kMaxRate = 2.0;
constexpr size_t kPeriods = 32;

}  // namespace

void ChannelHistory::SetEnabled(bool on) { g_enabled.store(on); }
bool ChannelHistory::Enabled() { return g_enabled.load(); }

ChannelHistory::ChannelHistory(int32_t frameBytes, int32_t sampleRate, int32_t resamplerBytes)
    : frameBytes_(std::max(frameBytes, 1)),
      sampleRate_(std::max(sampleRate, 1)),
      resamplerBytes_(std::max(resamplerBytes, 0)),
      periods_(kPeriods),
      buffers_(kPeriods * static_cast<size_t>(resamplerBytes_)) {
  const auto bytes = static_cast<size_t>(kSeconds * kMaxRate * sampleRate_ * frameBytes_) + 4 * resamplerBytes_;
  data_.resize(bytes);
  // Fills are nearly a whole resampler buffer each; a source may deliver less at a time.
  fills_.resize(bytes / std::max<size_t>(resamplerBytes_ / 8, 16) + 64);
}

ChannelHistory::~ChannelHistory() = default;

bool ChannelHistory::Fits(int32_t frameBytes, int32_t sampleRate, int32_t resamplerBytes) const {
  return static_cast<int64_t>(frameBytes) * sampleRate <= static_cast<int64_t>(frameBytes_) * sampleRate_ &&
         resamplerBytes == resamplerBytes_;
}

void ChannelHistory::Forget() {
  periodEnd_ = 0;
  cursor_ = fillEnd_;
  replaying_ = false;
}

void ChannelHistory::BeginPeriod(int64_t mixIndex, int32_t frames, const Resampler& r, const State& state) {
  const size_t slot = static_cast<size_t>(periodEnd_ % static_cast<int64_t>(kPeriods));
  Period& p = periods_[slot];
  p.mixIndex = mixIndex;
  p.frames = frames;
  p.fill = cursor_;
  p.state = state;
  p.resampler = r.Save();
  if (r.Buffer() && r.BufferBytesWithPad() == resamplerBytes_) {
    std::memcpy(buffers_.data() + slot * resamplerBytes_, r.Buffer(), static_cast<size_t>(resamplerBytes_));
  }
  ++periodEnd_;
}

bool ChannelHistory::Replay(uint8_t* target, int32_t size, int32_t* delivered, int64_t* positionAfter,
                            int32_t* statusAfter) {
  if (cursor_ >= fillEnd_) return false;
  const Fill& f = fills_[static_cast<size_t>(cursor_ % static_cast<int64_t>(fills_.size()))];
  if (f.bytes > size || !FillKept(cursor_)) {
    // Not the fill this state asked for before: play on from the source.
    cursor_ = fillEnd_;
    return false;
  }
  const size_t cap = data_.size();
  const size_t at = static_cast<size_t>(f.start % static_cast<int64_t>(cap));
  const size_t first = std::min(static_cast<size_t>(f.bytes), cap - at);
  std::memcpy(target, data_.data() + at, first);
  std::memcpy(target + first, data_.data(), static_cast<size_t>(f.bytes) - first);
  *delivered = f.bytes;
  *positionAfter = f.positionAfter;
  *statusAfter = f.statusAfter;
  replaying_ = true;
  replayPosition_ = f.positionAfter;
  ++cursor_;
  return true;
}

void ChannelHistory::Record(const uint8_t* data, int32_t delivered, int64_t positionAfter, int32_t statusAfter) {
  replaying_ = false;
  const size_t cap = data_.size();
  const size_t bytes = std::min(static_cast<size_t>(std::max(delivered, 0)), cap);
  const size_t at = static_cast<size_t>(dataEnd_ % static_cast<int64_t>(cap));
  const size_t first = std::min(bytes, cap - at);
  std::memcpy(data_.data() + at, data, first);
  std::memcpy(data_.data(), data + first, bytes - first);
  fills_[static_cast<size_t>(fillEnd_ % static_cast<int64_t>(fills_.size()))] =
      Fill{dataEnd_, static_cast<int32_t>(bytes), statusAfter, positionAfter};
  dataEnd_ += static_cast<int64_t>(bytes);
  cursor_ = ++fillEnd_;
}

bool ChannelHistory::FillKept(int64_t index) const {
  if (index >= fillEnd_) return index == fillEnd_;
  if (index < fillEnd_ - static_cast<int64_t>(fills_.size())) return false;
  const Fill& f = fills_[static_cast<size_t>(index % static_cast<int64_t>(fills_.size()))];
  return f.start >= dataEnd_ - static_cast<int64_t>(data_.size());
}

void ChannelHistory::Restore(size_t slot, Resampler& r) {
  const Period& p = periods_[slot];
  r.Restore(p.resampler);
  if (r.Buffer() && r.BufferBytesWithPad() == resamplerBytes_) {
    std::memcpy(r.Buffer(), buffers_.data() + slot * resamplerBytes_, static_cast<size_t>(resamplerBytes_));
  }
}

bool ChannelHistory::RestoreTo(int64_t target, Resampler& resampler, State* state, int64_t* skipFrames) {
  const int64_t count = std::min<int64_t>(periodEnd_, kPeriods);
  if (count == 0) return false;
  // The newest period that began at or before the target. The target inside it: restore it and
  // mix up to the target. After it (the channel did not play in between): the next period
  // began in the same state, if there is one. Before every kept period: the oldest one's
  // state, when nothing was mixed since the history began.
  int64_t chosen = -1;
  int64_t skip = 0;
  for (int64_t index = periodEnd_ - 1; index >= periodEnd_ - count; --index) {
    const Period& p = periods_[static_cast<size_t>(index % static_cast<int64_t>(kPeriods))];
    if (p.mixIndex > target) continue;
    if (target < p.mixIndex + p.frames) {
      chosen = index;
      skip = target - p.mixIndex;
    } else if (index + 1 < periodEnd_) {
      chosen = index + 1;
    } else {
      return false;
    }
    break;
  }
  if (chosen < 0) {
    if (periodEnd_ > static_cast<int64_t>(kPeriods)) return false;
    chosen = periodEnd_ - count;
  }
  const size_t slot = static_cast<size_t>(chosen % static_cast<int64_t>(kPeriods));
  const Period& p = periods_[slot];
  if (!FillKept(p.fill)) return false;
  Restore(slot, resampler);
  cursor_ = p.fill;
  replaying_ = true;
  replayPosition_ = p.state.position;
  *state = p.state;
  *skipFrames = skip;
  // The periods from the chosen one on described what is dropped now.
  periodEnd_ = chosen;
  return true;
}

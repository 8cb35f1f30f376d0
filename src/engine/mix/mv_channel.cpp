#include "engine/mix/mv_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/mix/channel_registry.h"

namespace {
constexpr int32_t kOutChannels = 2;
constexpr int32_t kOutBits = 32;
constexpr double kOutRate = 44100.0;
constexpr int32_t kOutFrameBytes = kOutChannels * (kOutBits / 8);

// bytes -> unit 0, 1 or 2 of a format; 0 where the format cannot convert.
int64_t BytesTo(int64_t bytes, int32_t unit, int32_t frameBytes, int32_t sampleRate) {
  if (unit == kUnitBytes) return bytes;
  if (unit == kUnitFrames) return frameBytes > 0 ? bytes / frameBytes : 0;
  const double bytesPerMs = sampleRate * 0.001 * frameBytes;
  if (!(bytesPerMs > 0.0)) return 0;
  const double ms = bytes / bytesPerMs;
  return std::isfinite(ms) ? static_cast<int64_t>(ms) : 0;
}
}  // namespace

IMvChannel::IMvChannel() { resampler.Init(kOutChannels, kOutBits, kOutRate); }

IMvChannel::~IMvChannel() {
  resampler.Free();
  if (IMvMusic* src = source.exchange(nullptr)) src->Release();
}

int32_t IMvChannel::FrameBytes() const {
  const int64_t bytes = static_cast<int64_t>(bits.load() / 8) * channels.load();
  return bytes > 0 && bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : 0;
}

void IMvChannel::Stop() {
  endedItself_.store(0);
  playing.store(0);
  if (IMvMusic* src = source.load()) src->SetStatus(0);
}

void IMvChannel::SetPaused(int32_t paused) {
  const int32_t play = paused == 1 ? 0 : 1;
  endedItself_.store(0);
  playing.store(play);
  if (IMvMusic* src = source.load()) src->SetStatus(play);
}

void IMvChannel::SetVolume(float value) {
  if (!(value >= 0.0f)) value = 0.0f;
  volume.store(value);
  resampler.volume.store(value);
}

void IMvChannel::SetPan(float pan) {
  if (!(pan >= -1.0f)) pan = std::isnan(pan) ? 0.0f : -1.0f;
  if (pan > 1.0f) pan = 1.0f;
  resampler.SetPan(pan);
}

void IMvChannel::SetDepth(float) {}

void IMvChannel::SetRate(float value) {
  rate.store(value);
  resampler.rate.store(value);
  if (IMvMusic* src = source.load()) src->rateStep.store(value);
}

int32_t IMvChannel::Playing() { return playing.load(); }

int64_t IMvChannel::GetPosition(int32_t unit) {
  if (unit == kUnitBytes || unit == kUnitFrames || unit == kUnitMilliseconds) {
    return BytesTo(position.load(), unit, FrameBytes(), sampleRate.load());
  }
  IMvMusic* src = source.load();
  return src ? src->GetPosition(unit) : 0;
}

int64_t IMvChannel::GetLength(int32_t unit) {
  if (unit == kUnitBytes || unit == kUnitFrames || unit == kUnitMilliseconds) {
    return BytesTo(length.load(), unit, FrameBytes(), sampleRate.load());
  }
  IMvMusic* src = source.load();
  return src ? src->GetLength(unit) : 0;
}

void IMvChannel::Seek(int64_t target, int32_t mode) {
  IMvMusic* src = source.load();
  if (!src) return;
  std::lock_guard<MvMutex> guard(mutex);
  src->Seek(target, mode);
  position.store(src->position.load());
  if (history_) history_->Forget();
  // The source can deliver again: whatever was still being played out continues normally.
  draining_ = false;
  resampler.CancelEndOfData();
}

int32_t IMvChannel::GetLoopMode() { return loop.load(); }
void IMvChannel::SetLoopMode(int32_t flag) { loop.store(flag != 0 ? 1 : 0); }

void IMvChannel::SetLoopPoints(int64_t startFrame, int64_t frameCount) {
  const int64_t frameBytes = FrameBytes();
  loopStart.store(startFrame * frameBytes);
  loopLength.store(frameCount * frameBytes);
}

void IMvChannel::GetLevels(double* left, double* right) {
  const bool live = source.load() != nullptr && playing.load() == 1;
  if (left) *left = live ? resampler.levelLeft.load() : 0.0;
  if (right) *right = live ? resampler.levelRight.load() : 0.0;
}

int32_t IMvChannel::IsSeekable() {
  IMvMusic* src = source.load();
  return src ? src->seekable.load() : 0;
}

int32_t IMvChannel::Mix(float* out, int32_t frames) {
  IMvMusic* src = source.load();
  if (!src || !out || frames <= 0) return 0;
  const int64_t mixIndex = mixed_;
  mixed_ += frames;
  if (playing.load() == 0 && resampler.adjuster.load(std::memory_order_relaxed) == 0.0) return 0;

  std::lock_guard<MvMutex> guard(mutex);
  if (!resampler.CanPlay()) {
    // A frame size of 0 (or one the buffer cannot hold twice), or no sample rate: the source
    // ends at once instead of dividing by zero or never moving.
    src->status.store(0);
    playing.store(0);
    return 0;
  }
  const int32_t isPlaying = playing.load();
  if (history_) {
    history_->BeginPeriod(mixIndex, frames, resampler,
                          ChannelHistory::State{position.load(), resampler.rate.load(), isPlaying, draining_});
  }
  Render(src, out, frames, isPlaying);
  return 0;
}

int32_t IMvChannel::Fill(IMvMusic* src, uint8_t* target, int32_t size, int32_t* statusAfter) {
  int32_t delivered = 0;
  int64_t positionAfter = 0;
  if (history_ && history_->Replay(target, size, &delivered, &positionAfter, statusAfter)) return delivered;
  src->rateStep.store(resampler.step);
  delivered = std::clamp(src->FillBuffer(target, size), 0, size);
  *statusAfter = src->status.load();
  if (history_) history_->Record(target, delivered, src->position.load(), *statusAfter);
  return delivered;
}

void IMvChannel::Render(IMvMusic* src, float* out, int32_t frames, int32_t isPlaying) {
  // While the history replays, the source is further on: it keeps its own position.
  const bool replaying = history_ && history_->Replaying();
  if (!draining_) {
    if (!replaying) src->position.store(position.load());
    src->status.store(isPlaying);
    src->loopStart.store(loopStart.load());
    src->loopLength.store(loopLength.load());
    src->loopMode.store(loop.load());
  }
  resampler.active = isPlaying;
  resampler.Begin(out, static_cast<int64_t>(frames) * kOutFrameBytes);
  while (resampler.Run() == 1) {
    uint8_t* target = resampler.FillTarget();
    const int32_t size = resampler.FillBytes();
    resampler.ClearFillArea();
    int32_t statusAfter = 0;
    resampler.Refill(Fill(src, target, size, &statusAfter));
    // Status first: Stop and SetPaused clear `playing` before they clear the status, so a
    // stop from the application is not mistaken for the end of the source.
    if (isPlaying == 1 && statusAfter == 0 && playing.load() == 1) {
      draining_ = true;
      resampler.MarkEndOfData();
    }
  }
  position.store(history_ && history_->Replaying() ? history_->ReplayPosition() : src->position.load());
  if (draining_) {
    if (resampler.Drained()) {
      // Everything the source delivered has been mixed: now the channel stops.
      draining_ = false;
      resampler.Restart();
      playing.store(0);
      endedItself_.store(1);
    }
  } else if (!(history_ && history_->Replaying()) && src->status.load() == 0) {
    playing.store(0);
    endedItself_.store(1);
  }
}

void IMvChannel::MoveBack(int64_t frames, float* scratch, int32_t scratchFrames) {
  IMvMusic* src = source.load();
  if (!src || frames <= 0 || !scratch || scratchFrames <= 0) return;
  std::lock_guard<MvMutex> guard(mutex);
  if (!history_) return;
  const int64_t target = std::max(mixed_ - frames, movedBackAt_);
  movedBackAt_ = mixed_;
  ChannelHistory::State state;
  int64_t skip = 0;
  if (!history_->RestoreTo(target, resampler, &state, &skip)) return;
  position.store(state.position);
  draining_ = state.draining;
  // Ended by itself in what was dropped: it plays up to its end again.
  if (state.playing == 1 && playing.load() == 0 && endedItself_.exchange(0) == 1) playing.store(1);
  // The frames from the restored period's start up to the target were heard: mix them again
  // as they were mixed then, at that rate, and throw them away.
  const double rateNow = resampler.rate.exchange(state.rate);
  const int32_t status = src->status.load();
  while (skip > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(skip, scratchFrames));
    std::fill(scratch, scratch + 2 * static_cast<size_t>(n), 0.0f);
    Render(src, scratch, n, state.playing);
    skip -= n;
  }
  if (!draining_) src->status.store(status);
  // Unless the application set a new rate meanwhile.
  double mixedAt = state.rate;
  resampler.rate.compare_exchange_strong(mixedAt, rateNow);
}

int32_t IMvChannel::ThreadProc() { return 0; }

IMvChannel* Cue(IMvMusic* src, IMvChannel* channel) {
  if (!src) return nullptr;
  bool created = false;
  // Made before the locks are taken, so that the mix pass does not wait for the allocation.
  const int32_t frameBytes = src->FrameBytes();
  constexpr int32_t kResamplerBytes = kOutFrameBytes * 128 + Resampler::kPadBytes;  // as Resampler::Init sizes it
  std::unique_ptr<ChannelHistory> history;
  if (ChannelHistory::Enabled() &&
      !(channel && channel->history_ && channel->history_->Fits(frameBytes, src->sampleRate.load(), kResamplerBytes))) {
    history = std::make_unique<ChannelHistory>(frameBytes, src->sampleRate.load(), kResamplerBytes);
  }
  {
    std::lock_guard<MvMutex> registry(ChannelRegistryLock());
    src->SetStatus(1);
    if (!channel) {
      channel = new IMvChannel;
      created = true;
    }
    std::lock_guard<MvMutex> guard(channel->mutex);
    // Retain before releasing the old source, which may be this very source.
    src->Retain();
    if (IMvMusic* old = channel->source.exchange(src)) old->Release();
    channel->channels.store(src->channels.load());
    channel->bits.store(src->bits.load());
    channel->sampleRate.store(src->sampleRate.load());
    channel->length.store(src->length.load());
    channel->playing.store(0);
    channel->position.store(0);
    channel->loopStart.store(0);
    channel->loopLength.store(channel->length.load());
    channel->releaseRequested.store(0);
    channel->resampler.SetSource(src->channels.load(), src->bits.load(), src->sampleRate.load());
    channel->draining_ = false;
    channel->resampler.CancelEndOfData();
    if (history) channel->history_.swap(history);
    if (channel->history_) channel->history_->Forget();
  }
  // A history replaced here is freed after the locks are released.
  history.reset();
  if (created) RegisterChannel(channel);
  return channel;
}

bool FreeIfReleased(IMvChannel* channel) {
  if (!channel || channel->releaseRequested.load() != 1 || channel->playing.load() != 0) return false;
  delete channel;
  return true;
}

void Mv_ReleaseChannel(IMvChannel* channel) {
  if (channel) channel->releaseRequested.store(1);
}

void Mv_SetChannelRateAdjuster(IMvChannel* channel, double amount) {
  if (!channel || !std::isfinite(amount)) return;
  std::lock_guard<MvMutex> guard(channel->mutex);
  const double current = channel->resampler.adjuster.load();
  if ((amount < 0.0 && current > 0.0) || (current < 0.0 && amount > 0.0)) {
    channel->resampler.adjuster.store(amount);
  } else {
    channel->resampler.adjuster.store(current + amount);
  }
}

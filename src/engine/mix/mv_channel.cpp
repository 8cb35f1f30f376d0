#include "engine/mix/mv_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/mix/channel_registry.h"
#include "engine/mix/mv_sound.h"
#include "engine/mix/reclaim_queue.h"
#include "engine/mix/resampler_choice.h"

namespace {
constexpr int32_t kOutChannels = 2;
constexpr int32_t kOutBits = 32;
constexpr int32_t kOutFrameBytes = kOutChannels * (kOutBits / 8);

// What a channel mixes on its way back to the frame it is moved back to, and throws away. Used
// by Mix, which only runs under the registry lock, so one buffer serves every channel.
constexpr int32_t kScratchFrames = 1024;
float g_scratch[kScratchFrames * kOutChannels];
}  // namespace

IMvChannel::IMvChannel() {
  resampler.Init(kOutChannels, kOutBits, GetMixRate());
  partResampler_.Init(kOutChannels, kOutBits, GetMixRate());
}

IMvChannel::~IMvChannel() {
  delete joining_;
  while (NextTrack* track = pending_.Pop()) delete track;
  while (NextTrack* track = joined_.Pop()) delete track;
  resampler.Free();
  partResampler_.Free();
}

bool IMvChannel::CueNext(std::unique_ptr<NextTrack> next) {
  // In flight bundles are in pending_, joining_ or joined_: below the limit, neither ring is full.
  if (!next || inFlight_.load() >= static_cast<int32_t>(NextTrackRing::kCapacity)) return false;
  if (!pending_.Push(next.get())) return false;
  next.release();
  inFlight_.fetch_add(1);
  return true;
}

std::unique_ptr<NextTrack> IMvChannel::TakeJoined() {
  std::unique_ptr<NextTrack> done(joined_.Pop());
  if (done) inFlight_.fetch_sub(1);
  return done;
}

void IMvChannel::ClaimNext() {
  if (!joining_) joining_ = pending_.Pop();
  if (joining_) {
    resampler.SetFrameAfterEnd(joining_->firstLeft, joining_->firstRight);
    resampler.SetNext(joining_->resampler);
  }
}

bool IMvChannel::Join(IMvMusic*& held) {
  NextTrack* next = joining_;
  IMvMusic* nextSrc = next->source.get();
  if (!nextSrc->gate.TryEnter()) return false;
  // The next source's first frame follows the previous one's last by one of its own frame
  // periods: carry the read position's overshoot over, in the next source's frames.
  const double previousRate = sampleRate.load();
  const double nextRate = nextSrc->sampleRate.load();
  double phase = previousRate > 0.0 ? resampler.Overshoot() * nextRate / previousRate : 0.0;
  // A source at the output rate starts on its own first frame (phase 0), so that it reaches the
  // mix unchanged whatever rate came before; the edge moves by less than one output frame.
  if (!(phase >= 0.0 && phase < 1.0) || nextRate == resampler.OutRate()) phase = 0.0;
  resampler.TakeOverFrom(next->resampler, phase);
  next->source = source.Exchange(std::move(next->source));
  next->sound = sound_.exchange(next->sound);
  history_.swap(next->history);
  if (history_) history_->Forget();
  moveBackTo_ = -1;
  partConverters_.Swap(next->partConverters);
  partAfter_ = -1;
  resamplerPart_ = nextSrc->part.load();
  part.store(resamplerPart_);
  channels.store(nextSrc->channels.load());
  bits.store(nextSrc->bits.load());
  sampleRate.store(nextSrc->sampleRate.load());
  length.store(nextSrc->length.load());
  position.store(nextSrc->position.load());
  loopStart.store(0);
  loopLength.store(nextSrc->length.load());
  nextSrc->loopMode.store(loop.load());
  nextSrc->status.store(1);
  // A next source that ended within its first fill is played out at once.
  draining_ = resampler.EndOfDataMarked();
  next->joined = true;
  joining_ = nullptr;
  // The previous source is done with: its gate opens now; the bundle keeps it alive.
  held->gate.Leave();
  held = nextSrc;
  joined_.Push(next);  // never full: the application keeps at most kCapacity in flight
  joins.fetch_add(1);
  return true;
}

bool IMvChannel::EnterNextPart(IMvMusic* src) {
  const int32_t from = resamplerPart_;
  const int32_t to = partAfter_;
  partAfter_ = -1;
  if (!src->EnterPart(to)) return false;
  // The next part's resampler: fresh, in its format, with the converter for its rate (the one
  // just played out when both parts have one rate).
  std::unique_ptr<SoxrConverter> converter =
      partConverters_.Shared(from, to) ? resampler.SetConverter(nullptr) : partConverters_.Take(to);
  partResampler_.SetConverter(std::move(converter));
  partResampler_.Restart();
  partResampler_.SetSource(src->channels.load(), src->bits.load(), src->sampleRate.load());
  // A part at the output rate starts on its own first frame, so that it reaches the mix
  // unchanged; the converter starts on the first frame anyway.
  resampler.TakeOverFrom(partResampler_, 0.0);
  // What the part before used goes back to its place (nothing is freed here).
  std::unique_ptr<SoxrConverter> previous = partConverters_.Give(from, partResampler_.SetConverter(nullptr));
  partResampler_.SetConverter(std::move(previous));  // normally none; kept until the channel goes
  resamplerPart_ = to;
  draining_ = false;
  if (history_) history_->Forget();
  moveBackTo_ = -1;
  channels.store(src->channels.load());
  bits.store(src->bits.load());
  sampleRate.store(src->sampleRate.load());
  length.store(src->length.load());
  position.store(0);
  part.store(to);
  loopStart.store(0);
  loopLength.store(src->length.load());
  return true;
}

void IMvChannel::FollowPart(IMvMusic* src) {
  const int32_t to = src->part.load();
  if (partConverters_.Empty() || to == resamplerPart_) return;
  const int32_t from = resamplerPart_;
  if (!partConverters_.Shared(from, to)) {
    std::unique_ptr<SoxrConverter> previous = resampler.SetConverter(partConverters_.Take(to));
    previous = partConverters_.Give(from, std::move(previous));
    partResampler_.SetConverter(std::move(previous));  // normally none
  }
  resampler.Restart();
  resampler.SetSource(src->channels.load(), src->bits.load(), src->sampleRate.load());
  resamplerPart_ = to;
}

MvRef<IMvMusic> IMvChannel::SwapSource(MvRef<IMvMusic> next) {
  sound_.store(dynamic_cast<IMvSound*>(next.get()));
  return source.Exchange(std::move(next));
}

void IMvChannel::Stop() {
  endedItself_.store(0);
  playing.store(0);
  if (IMvMusic* src = source.Get()) src->SetStatus(0);
}

void IMvChannel::SetPaused(int32_t paused) {
  const int32_t play = paused == 1 ? 0 : 1;
  endedItself_.store(0);
  playing.store(play);
  if (IMvMusic* src = source.Get()) src->SetStatus(play);
}

void IMvChannel::SetVolume(float value) {
  if (!(value >= 0.0f)) value = 0.0f;
  volume.store(value);
  resampler.controls.volume.store(value);
}

void IMvChannel::SetPan(float pan) {
  if (!(pan >= -1.0f)) pan = std::isnan(pan) ? 0.0f : -1.0f;
  if (pan > 1.0f) pan = 1.0f;
  resampler.SetPan(pan);
}

void IMvChannel::SetDepth(float) {}

void IMvChannel::SetRate(float value) {
  rate.store(value);
  resampler.controls.rate.store(value);
  if (IMvSound* sound = sound_.load()) sound->rateStep.store(value);
}

int32_t IMvChannel::Playing() { return playing.load(); }

int64_t IMvChannel::GetPosition(int32_t unit) {
  if (unit == kUnitBytes || unit == kUnitFrames || unit == kUnitMilliseconds) {
    const int64_t within = Pcm().BytesToUnit(position.load(), unit);
    IMvMusic* src = source.Get();
    if (unit == kUnitBytes || !src || !src->Parts().Several()) return within;
    // Frames and milliseconds count over every part of a source of several formats.
    const FormatParts& parts = src->Parts();
    const FormatPart& p = parts[static_cast<size_t>(std::clamp<int32_t>(part.load(), 0, static_cast<int32_t>(parts.Count()) - 1))];
    return within + (unit == kUnitFrames ? p.startFrame : static_cast<int64_t>(p.startMs));
  }
  IMvMusic* src = source.Get();
  return src ? src->GetPosition(unit) : 0;
}

int64_t IMvChannel::GetLength(int32_t unit) {
  IMvMusic* whole = source.Get();
  if (whole && whole->Parts().Several() && (unit == kUnitFrames || unit == kUnitMilliseconds)) return whole->GetLength(unit);
  if (unit == kUnitBytes || unit == kUnitFrames || unit == kUnitMilliseconds) {
    return Pcm().BytesToUnit(length.load(), unit);
  }
  IMvMusic* src = source.Get();
  return src ? src->GetLength(unit) : 0;
}

void IMvChannel::Seek(int64_t target, int32_t mode) {
  IMvMusic* src = source.Get();
  if (!src) return;
  src->gate.Enter();
  // A gapless join switches sources while holding the previous one's gate: once held, the
  // source is the channel's for as long as the gate is.
  while (source.Get() != src) {
    src->gate.Leave();
    src = source.Get();
    if (!src) return;
    src->gate.Enter();
  }
  struct Leave {
    SourceGate& gate;
    ~Leave() { gate.Leave(); }
  } leave{src->gate};
  src->Seek(target, mode);
  if (src->Parts().Several()) {
    // Into another part maybe: its format from now on (the resampler follows at the next block).
    channels.store(src->channels.load());
    bits.store(src->bits.load());
    sampleRate.store(src->sampleRate.load());
    length.store(src->length.load());
    loopLength.store(src->length.load());
    part.store(src->part.load());
  }
  position.store(src->position.load());
  // Posted before the gate opens, so that the next fill sees it.
  requests.Post({ChannelRequest::Kind::kSourceMoved});
}

void IMvChannel::ApplyRequests() {
  requests.Drain([this](const ChannelRequest& request) {
    switch (request.kind) {
      case ChannelRequest::Kind::kSourceMoved:
        // The source can deliver again: whatever was still being played out continues normally.
        draining_ = false;
        partAfter_ = -1;
        resampler.CancelEndOfData();
        // Nothing mixed before the new position is to be played again.
        if (history_) history_->Forget();
        moveBackTo_ = -1;
        break;
      case ChannelRequest::Kind::kAdjustRate: {
        std::atomic<double>& adjuster = resampler.controls.adjuster;
        const double current = adjuster.load();
        const double amount = request.amount;
        const bool opposite = (amount < 0.0 && current > 0.0) || (current < 0.0 && amount > 0.0);
        adjuster.store(opposite ? amount : current + amount);
        break;
      }
    }
  });
}

int32_t IMvChannel::GetLoopMode() { return loop.load(); }
void IMvChannel::SetLoopMode(int32_t flag) { loop.store(flag != 0 ? 1 : 0); }

void IMvChannel::SetLoopPoints(int64_t startFrame, int64_t frameCount) {
  const PcmFormat pcm = Pcm();
  loopStart.store(pcm.FramesToBytes(startFrame));
  loopLength.store(pcm.FramesToBytes(frameCount));
}

void IMvChannel::GetLevels(double* left, double* right) {
  const bool live = source.Get() != nullptr && playing.load() == 1;
  if (left) *left = live ? resampler.LevelLeft() : 0.0;
  if (right) *right = live ? resampler.LevelRight() : 0.0;
}

int32_t IMvChannel::IsSeekable() {
  IMvMusic* src = source.Get();
  return src ? src->seekable.load() : 0;
}

int32_t IMvChannel::Mix(float* out, int32_t frames) {
  IMvMusic* src = source.Get();
  if (!src || !out || frames <= 0) return 0;
  const int64_t mixIndex = mixed_;
  mixed_ += frames;
  // Another thread is running the decoder (a seek reading the file): this block goes without
  // the channel rather than waiting for it.
  if (!src->gate.TryEnter()) return 0;
  // The source whose gate is held: a gapless join moves it on to the next source.
  struct Leave {
    IMvMusic*& held;
    ~Leave() { held->gate.Leave(); }
  } leave{src};
  ApplyRequests();
  FollowPart(src);
  // The source's ReplayGain is a factor on the channel's volume, block by block: after a
  // gapless join the next source's takes over at the next block.
  resampler.controls.volume.store(static_cast<double>(volume.load(std::memory_order_relaxed)) *
                                      src->replayGain.load(std::memory_order_relaxed),
                                  std::memory_order_relaxed);
  ApplyMoveBack(src, mixIndex);
  if (playing.load() == 0 && resampler.controls.adjuster.load(std::memory_order_relaxed) == 0.0) return 0;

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
                          ChannelHistory::State{position.load(), resampler.controls.rate.load(), isPlaying, draining_});
  }
  Render(src, sound_.load(), out, frames, isPlaying);
  return 0;
}

FillResult IMvChannel::Fill(IMvMusic* src, uint8_t* target, int32_t size) {
  FillResult result;
  int64_t positionAfter = 0;
  int32_t statusAfter = 1;
  if (history_ && history_->Replay(target, size, &result.bytes, &positionAfter, &statusAfter)) {
    // The fill as it went when it was live (the source is further on by now).
    result.ended = statusAfter == 0;
    result.fault = result.ended ? src->fault.load() : nullptr;
    return result;
  }
  result = src->Fill(target, size);
  result.bytes = std::clamp(result.bytes, 0, size);
  if (history_) history_->Record(target, result.bytes, src->position.load(), result.ended ? 0 : 1);
  return result;
}

void IMvChannel::Render(IMvMusic*& src, IMvSound* sound, float* out, int32_t frames, int32_t isPlaying) {
  // While the history replays, the source is further on: it keeps its own position.
  const bool replaying = history_ && history_->Replaying();
  if (!draining_) {
    if (!replaying) src->position.store(position.load());
    src->status.store(isPlaying);
    if (sound) {
      sound->loopStart.store(loopStart.load());
      sound->loopLength.store(loopLength.load());
    }
    src->loopMode.store(loop.load());
  }
  resampler.SetActive(isPlaying);
  resampler.Begin(out, static_cast<int64_t>(frames) * kOutFrameBytes);
  framesInLastBlock.store(frames);
  for (;;) {
    while (resampler.Run() == 1) {
      uint8_t* target = resampler.FillTarget();
      const int32_t size = resampler.FillBytes();
      resampler.ClearFillArea();
      if (sound) sound->rateStep.store(resampler.Step());
      const FillResult fill = Fill(src, target, size);
      resampler.Refill(fill.bytes);
      // The source's own end, which the fill says (a stop from the application is not one; and
      // Stop and SetPaused clear `playing` before the source's status).
      if (isPlaying == 1 && fill.ended && playing.load() == 1) {
        draining_ = true;
        resampler.MarkEndOfData();
        // A source that broke (cut short, damaged) ends the channel where it broke: the next
        // source would hide that it was not heard in full.
        // The end of a part: the next part follows once this one is played out; the music
        // cued after this one waits for the true end.
        if (fill.fault == nullptr) {
          partAfter_ = partConverters_.Empty() ? -1 : src->partAfter.load();
          if (partAfter_ < 0) ClaimNext();
        }
      }
    }
    // Played out at the end of a part: the next part goes on in this very block.
    if (draining_ && resampler.Drained() && partAfter_ >= 0 && isPlaying == 1) {
      if (EnterNextPart(src)) continue;
    }
    // Played out with a next source cued: it goes on in this very block, from the next frame.
    if (!(draining_ && resampler.Drained() && joining_ && isPlaying == 1)) break;
    if (!Join(src)) {
      // Its gate is held elsewhere for a moment: the join waits for the next block.
      position.store(src->position.load());
      return;
    }
    sound = sound_.load();
    if (draining_) ClaimNext();
  }
  const bool stillReplaying = history_ && history_->Replaying();
  position.store(stillReplaying ? history_->ReplayPosition() : src->position.load());
  if (draining_) {
    if (resampler.Drained()) {
      // Everything the source delivered has been mixed: now the channel stops.
      framesInLastBlock.store(resampler.FramesDone());
      draining_ = false;
      resampler.Restart();
      playing.store(0);
      endedItself_.store(1);
    }
  } else if (!stillReplaying && src->status.load() == 0) {
    playing.store(0);
    endedItself_.store(1);
  }
}

void IMvChannel::MoveBack(int64_t frames) {
  if (frames <= 0) return;
  const int64_t target = std::max<int64_t>(mixed_ - frames, 0);
  moveBackTo_ = moveBackTo_ < 0 ? target : std::min(moveBackTo_, target);
}

void IMvChannel::ApplyMoveBack(IMvMusic*& src, int64_t now) {
  if (moveBackTo_ < 0) return;
  const int64_t target = std::max(moveBackTo_, movedBackAt_);
  moveBackTo_ = -1;
  movedBackAt_ = now;
  ChannelHistory::State state;
  int64_t skip = 0;
  // A channel its owner let go of is never played again: nothing to move back (its source's data
  // may already be gone).
  if (releaseRequested.load() == 1) return;
  if (!history_ || !history_->RestoreTo(target, resampler, &state, &skip)) return;
  position.store(state.position);
  draining_ = state.draining;
  // Ended by itself in what was dropped: it plays up to its end again.
  if (state.playing == 1 && playing.load() == 0 && endedItself_.exchange(0) == 1) playing.store(1);
  // The frames from the restored period's start up to the target were heard: mix them again
  // as they were mixed then, at that rate, and throw them away.
  const double rateNow = resampler.controls.rate.exchange(state.rate);
  const int32_t status = src->status.load();
  IMvSound* const sound = sound_.load();
  while (skip > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(skip, kScratchFrames));
    std::fill(g_scratch, g_scratch + static_cast<size_t>(n) * kOutChannels, 0.0f);
    Render(src, sound, g_scratch, n, state.playing);
    skip -= n;
  }
  if (!draining_) src->status.store(status);
  // Unless the application set a new rate meanwhile.
  double mixedAt = state.rate;
  resampler.controls.rate.compare_exchange_strong(mixedAt, rateNow);
}

int32_t IMvChannel::ThreadProc() { return 0; }

IMvChannel* Cue(IMvMusic* src, IMvChannel* channel) {
  if (!src) return nullptr;
  bool created = false;
  // A new channel and a history are made before the registry lock is taken, so that the mix pass
  // does not wait for the allocations, and a history it replaces is freed after the lock is
  // released.
  std::unique_ptr<IMvChannel> fresh;
  if (!channel) fresh = std::make_unique<IMvChannel>();
  const int32_t resamplerBytes = kOutFrameBytes * 128 + Resampler::kPadBytes;  // as Resampler::Init sizes it
  std::unique_ptr<ChannelHistory> history;
  // Made here too, not under the lock: libsoxr allocates as it sets up.
  const double mixRate = GetMixRate();
  PartConverters parts;
  parts.Make(*src, mixRate);
  std::unique_ptr<SoxrConverter> converter =
      parts.Empty() ? MakeConverter(src->sampleRate.load(), mixRate) : parts.Take(src->part.load());
  int32_t historyFrameBytes = 0;
  int32_t historyRateHz = 0;
  LargestPartFormat(*src, &historyFrameBytes, &historyRateHz);
  if (ChannelHistory::Enabled() &&
      !(channel && channel->history_ && channel->history_->Fits(historyFrameBytes, historyRateHz, resamplerBytes))) {
    history = std::make_unique<ChannelHistory>(historyFrameBytes, historyRateHz, resamplerBytes);
  }
  // The new reference is taken before the old one is given back (after the registry lock is
  // released: its last Release may close a file), which may be on this very source.
  MvRef<IMvMusic> previous;
  {
    std::lock_guard<MvMutex> registry(ChannelRegistryLock());
    src->SetStatus(1);
    if (fresh) {
      channel = fresh.release();  // registered below
      created = true;
    }
    // Under the registry lock the mix pass is not in the channel: Cue consumes its requests.
    channel->ApplyRequests();
    previous = channel->SwapSource(MvRef<IMvMusic>(src));
    channel->channels.store(src->channels.load());
    channel->bits.store(src->bits.load());
    channel->sampleRate.store(src->sampleRate.load());
    channel->length.store(src->length.load());
    channel->playing.store(0);
    channel->position.store(0);
    channel->loopStart.store(0);
    channel->loopLength.store(channel->length.load());
    channel->releaseRequested.store(0);
    channel->resampler.SetOutRate(mixRate);
    channel->resampler.SetSource(src->channels.load(), src->bits.load(), src->sampleRate.load());
    converter = channel->resampler.SetConverter(std::move(converter));
    channel->partConverters_.Swap(parts);
    channel->partAfter_ = -1;
    channel->resamplerPart_ = src->part.load();
    channel->part.store(src->part.load());
    channel->draining_ = false;
    channel->resampler.CancelEndOfData();
    if (history) channel->history_.swap(history);
    if (channel->history_) channel->history_->Forget();
    channel->moveBackTo_ = -1;
  }
  history.reset();
  converter.reset();
  parts = PartConverters();
  if (created) RegisterChannel(channel);
  return channel;
}

bool ReclaimIfReleased(IMvChannel* channel) {
  if (!channel || channel->releaseRequested.load() != 1 || channel->playing.load() != 0) return false;
  ReclaimQueue::Push(channel);
  return true;
}

void Mv_ReleaseChannel(IMvChannel* channel) {
  if (channel) channel->releaseRequested.store(1);
}

void Mv_SetChannelRateAdjuster(IMvChannel* channel, double amount) {
  if (!channel || !std::isfinite(amount)) return;
  channel->requests.Post({ChannelRequest::Kind::kAdjustRate, amount});
}

#include "engine/decoders/range_player.h"

#include <algorithm>
#include <utility>

RangePlayer::RangePlayer(MvRef<IMvMusic> inner, int64_t startFrame, int64_t endFrame)
    : inner_(std::move(inner)), startFrame_(startFrame), endFrame_(endFrame) {
  sampleRate = inner_->sampleRate.load();
  channels = inner_->channels.load();
  bits = inner_->bits.load();
  seekable = inner_->seekable.load();
  length = Pcm().FramesToBytes(endFrame_ - startFrame_);
  // The range loops by itself: the inner source must stop at its own end, not start again.
  inner_->loopMode = 0;
  Seek(0, kUnitFrames);
}

int32_t RangePlayer::FillBuffer(uint8_t* buffer, int32_t bytes) {
  if (bytes <= 0 || status.load() == 0) return 0;
  int32_t total = 0;
  bool deliveredSinceRestart = false;
  int restarts = 0;
  int emptyFills = 0;
  while (bytes > 0) {
    const int64_t left = length.load() - position.load();
    const auto want = static_cast<int32_t>(std::min<int64_t>(bytes, std::max<int64_t>(left, 0)));
    int32_t n = 0;
    if (want > 0) n = std::clamp(inner_->FillBuffer(buffer, want), 0, want);
    if (n > 0) {
      buffer += n;
      bytes -= n;
      total += n;
      position += n;
      deliveredSinceRestart = true;
    }
    if (n == want && position.load() < length.load()) continue;
    // The range's end, or the inner source ended or broke first.
    if (const char* why = inner_->fault.load()) {
      fault = why;
      status = 0;
      return total;
    }
    // A short fill while the inner source still plays goes on; one that keeps delivering
    // nothing must not spin.
    if (n < want && inner_->status.load() != 0 && (n > 0 || ++emptyFills < 3)) continue;
    if (loopMode.load() == 0) {
      status = 0;
      return total;
    }
    // Two restarts in a row that delivered nothing: a range that yields no data ends.
    restarts = deliveredSinceRestart ? 0 : restarts + 1;
    deliveredSinceRestart = false;
    if (restarts >= 2) {
      status = 0;
      return total;
    }
    Seek(0, kUnitFrames);
  }
  return total;
}

int64_t RangePlayer::Seek(int64_t target, int32_t unit) {
  const int64_t frames = std::clamp<int64_t>(Pcm().SeekTargetToFrame(target, unit), 0, endFrame_ - startFrame_);
  const int64_t innerBytes = inner_->Seek(startFrame_ + frames, kUnitFrames);
  const int64_t startBytes = Pcm().FramesToBytes(startFrame_);
  position = std::clamp<int64_t>(innerBytes - startBytes, 0, length.load());
  fault = inner_->fault.load();
  inner_->status = 1;
  status = 1;
  return position.load();
}

StoredFormat RangePlayer::Stored() const { return inner_->Stored(); }

MvRef<IMvMusic> MakeRangePlayer(MvRef<IMvMusic> inner, int64_t startFrame, int64_t endFrame) {
  if (!inner || inner->Pcm().FrameBytes() == 0) return nullptr;
  const int64_t whole = inner->GetLength(kUnitFrames);
  if (endFrame < 0 || endFrame > whole) endFrame = whole;
  if (startFrame < 0 || startFrame >= endFrame) return nullptr;
  if (startFrame > 0 && !inner->IsSeekable()) return nullptr;
  return MvRef<IMvMusic>(new RangePlayer(std::move(inner), startFrame, endFrame));
}

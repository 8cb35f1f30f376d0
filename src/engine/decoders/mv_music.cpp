/*
 * Base behaviour shared by every IMvMusic source: atomic getters and setters, and reference
 * counting that hands the last Release to dispose. Fill wraps FillBuffer into a FillResult. For
 * sources with several format parts, it maps whole-source frames or milliseconds to the part being
 * played. Length and position stay in bytes of the current part's PCM and are converted through
 * Pcm(), so ShowPart sets the format fields before it recomputes them.
 */
#include "engine/decoders/mv_music.h"

#include <algorithm>

IMvMusic::IMvMusic() {
  // The default disposer deletes the object; a source may set another one.
  dispose = [](IMvMusic* self) { delete self; };
}

IMvMusic::~IMvMusic() = default;

FillResult IMvMusic::Fill(uint8_t* buffer, int32_t bytes) {
  // A source stopped before the fill has not ended in it.
  const bool wasPlaying = status.load() != 0;
  FillResult result;
  result.bytes = FillBuffer(buffer, bytes);
  // Ended only when status went from nonzero to 0 within this fill.
  result.ended = wasPlaying && status.load() == 0;
  result.fault = result.ended ? fault.load() : nullptr;
  return result;
}

int64_t IMvMusic::GetLength(int32_t unit) {
  // With several parts, frames and milliseconds answer whole-source totals; bytes answer the
  // current part's length.
  if (parts_.Several() && unit == kUnitFrames) return parts_.TotalFrames();
  if (parts_.Several() && unit == kUnitMilliseconds) return parts_.TotalMs();
  return Pcm().BytesToUnit(length.load(), unit);
}

int64_t IMvMusic::GetPosition(int32_t unit) {
  const int64_t within = Pcm().BytesToUnit(position.load(), unit);
  if (!parts_.Several() || (unit != kUnitFrames && unit != kUnitMilliseconds)) return within;
  // The part index is clamped into range; a part starting at frame 441000 with 1000 frames played
  // answers 442000.
  const FormatPart& p = parts_[std::clamp<size_t>(static_cast<size_t>(std::max(part.load(), 0)), 0, parts_.Count() - 1)];
  return unit == kUnitFrames ? p.startFrame + within : static_cast<int64_t>(p.startMs) + within;
}

bool IMvMusic::EnterPart(int32_t) { return false; }

int32_t IMvMusic::PartOfTarget(int64_t target, int32_t unit, int64_t* within) {
  const int32_t current = std::clamp<int32_t>(part.load(), 0, static_cast<int32_t>(parts_.Count()) - 1);
  // Negative targets count as the start.
  if (unit == kUnitFrames) return static_cast<int32_t>(parts_.PartOfFrame(std::max<int64_t>(target, 0), within));
  if (unit == kUnitMilliseconds) return static_cast<int32_t>(parts_.PartOfMs(std::max<int64_t>(target, 0), within));
  *within = std::clamp<int64_t>(Pcm().SeekTargetToFrame(target, unit), 0, parts_[static_cast<size_t>(current)].frames);
  return current;
}

void IMvMusic::ShowPart(int32_t index, int64_t withinFrames) {
  const FormatPart& p = parts_[static_cast<size_t>(index)];
  sampleRate = p.sampleRateHz;
  channels = p.channels;
  bits = p.bits;
  const PcmFormat pcm = Pcm();
  length = pcm.FramesToBytes(p.frames);
  // Length and position are computed in the new part's own frame size.
  position = pcm.FramesToBytes(withinFrames);
  part = index;
  partAfter = -1;
}
int32_t IMvMusic::GetStatus() { return status.load(); }
void IMvMusic::SetStatus(int32_t value) { status.store(value); }
int32_t IMvMusic::GetChannels() { return channels.load(); }
int32_t IMvMusic::GetBits() { return bits.load(); }
int32_t IMvMusic::GetSampleRate() { return sampleRate.load(); }
int32_t IMvMusic::GetLoopMode() { return loopMode.load(); }
void IMvMusic::SetLoopMode(int32_t mode) { loopMode.store(mode); }
int32_t IMvMusic::IsSeekable() { return seekable.load(); }
void IMvMusic::Retain() { refCount.fetch_add(1); }
void IMvMusic::Release() {
  // fetch_sub answers the count before the decrement, so subtracting 1 gives the new count; at 0
  // or below, dispose runs once it is set.
  if (refCount.fetch_sub(1) - 1 <= 0 && dispose) dispose(this);
}
int32_t IMvMusic::GetRefCount() { return refCount.load(); }

StoredFormat IMvMusic::Stored() const {
  StoredFormat f;
  f.channels = channels.load();
  f.bits = bits.load();
  f.sampleRateHz = sampleRate.load();
  return f;
}

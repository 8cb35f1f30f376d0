#include "engine/decoders/staged_source.h"

#include <algorithm>
#include <limits>

#include "engine/core/debug_log.h"

FillResult StagedSource::Fill(uint8_t* buffer, int32_t bytes) {
  FillResult result;
  if (bytes <= 0 || status.load() == 0) return result;
  Codec& codec = *codec_;
  StagedBlock& block = codec.Block();
  // The end of the data, or a break (fault non-null): the source stops here.
  const auto end = [this, &result, &block](const char* why) {
    if (why) fault = why;
    status = 0;
    block.SetRewindPending();
    result.ended = true;
    result.fault = why;
  };
  if (block.rewindPending()) {
    block.Reset();
    if (!codec.Rewind()) {
      status = 0;
      result.ended = true;
      return result;
    }
  }
  int32_t& total = result.bytes;
  int32_t totalAtRewind = -1;
  while (bytes > 0) {
    int64_t n = block.TakeInto(buffer, bytes);
    if (n == 0 && (n = codec.ReadDirect(buffer, bytes)) < 0) {
      n = 0;
      if (codec.DecodeBlock()) continue;
    }
    if (n > 0) {
      buffer += n;
      bytes -= static_cast<int32_t>(n);
      total += static_cast<int32_t>(n);
      position.fetch_add(n);
      continue;
    }
    if (const char* why = codec.Fault()) {
      end(why);
      break;
    }
    // The end of a part: it ends like the source, and whoever drives the source moves it on
    // (EnterPart).
    if (const int32_t next = codec.PartAfter(loopMode.load() != 0); next >= 0) {
      partAfter = next;
      status = 0;
      result.ended = true;
      break;
    }
    if (loopMode.load() == 0) {
      position = 0;
      end(nullptr);
      break;
    }
    // Loop: from frame 0 in the same request. A pass that yields nothing at all (an unplayable
    // file) ends the source instead of spinning.
    block.Clear();
    if (totalAtRewind == total || !codec.Rewind()) {
      status = 0;
      result.ended = true;
      break;
    }
    totalAtRewind = total;
    position = 0;
  }
  return result;
}

int64_t StagedSource::Seek(int64_t target, int32_t unit) {
  Codec& codec = *codec_;
  StagedBlock& block = codec.Block();
  // Where playback was, to go back to when the decoder cannot seek (a rewind waiting for the
  // next fill is at the start).
  const int32_t oldPart = part.load();
  const int64_t oldFrameBytes = Pcm().FrameBytes();
  const int64_t oldBytes = block.rewindPending() ? 0 : codec.DecodedFrames() * oldFrameBytes - block.pending();
  const int64_t oldPosition = position.load();
  int32_t toPart = oldPart;
  int64_t frame = 0;
  if (parts_.Several()) toPart = PartOfTarget(target, unit, &frame);
  else frame = Pcm().SeekTargetToFrame(target, unit);
  DebugLog("Seek to:", frame);
  fault = nullptr;  // a seek starts reading afresh
  if (toPart != oldPart) {
    block.Reset();
    codec.SelectPart(toPart);
    ShowPart(toPart, 0);
  }
  const PcmFormat pcm = Pcm();
  const int64_t frameBytes = pcm.FrameBytes();
  const int64_t total = codec.TotalFrames();
  const bool refused = !codec.ClampsTargets() && (frame < 0 || frame > total);
  if (refused && toPart == oldPart) {
    DebugLog("Seek refused: outside the data");
    return position.load();
  }
  frame = std::clamp<int64_t>(frame, 0, total);
  if (!refused && frame >= total) {
    status = 0;
    block.Reset();
    codec.SkipToEnd(frame);
    position = pcm.FramesToBytes(total);
    return position.load();
  }
  block.Reset();
  if (!refused && codec.MoveTo(frame)) {
    status = 1;
    position = codec.DecodedFrames() * frameBytes - block.pending();
    return position.load();
  }
  DebugLog("Seek failed; back to byte:", oldBytes);
  block.Reset();
  if (toPart != oldPart) {
    codec.SelectPart(oldPart);
    ShowPart(oldPart, 0);
    position = oldPosition;
  }
  const int64_t oldTotal = codec.TotalFrames();
  const int64_t oldFrame = oldFrameBytes > 0 ? oldBytes / oldFrameBytes : oldTotal;
  if (oldFrame < oldTotal && codec.MoveTo(oldFrame) && (block.staged() > 0 || codec.DecodeBlock())) {
    block.Consume(oldBytes % oldFrameBytes);
  } else {
    block.Clear();
    codec.SkipToEnd(oldTotal);  // nowhere sensible to continue: the data ends
  }
  return position.load();
}

bool StagedSource::EnterPart(int32_t index) {
  if (!parts_.Several() || index < 0 || static_cast<size_t>(index) >= parts_.Count()) return false;
  Codec& codec = *codec_;
  codec.Block().Reset();
  if (!codec.EnterPart(index)) {
    status = 0;
    return false;
  }
  fault = nullptr;
  ShowPart(index, 0);
  status = 1;
  return true;
}

void StagedSource::Ready(int64_t totalFrames) {
  const bool measured = totalFrames != std::numeric_limits<int64_t>::max();
  length = measured ? Pcm().FramesToBytes(totalFrames) : 0;
  seekable = measured ? 1 : 0;
  status = 1;
  position = 0;
}

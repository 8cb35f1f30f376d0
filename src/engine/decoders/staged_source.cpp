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
  const PcmFormat pcm = Pcm();
  const int64_t frameBytes = pcm.FrameBytes();
  const int64_t total = codec.TotalFrames();
  int64_t frame = pcm.SeekTargetToFrame(target, unit);
  DebugLog("Seek to:", frame);
  fault = nullptr;  // a seek starts reading afresh
  if (!codec.ClampsTargets() && (frame < 0 || frame > total)) {
    DebugLog("Seek refused: outside the data");
    return position.load();
  }
  frame = std::clamp<int64_t>(frame, 0, total);
  if (frame >= total) {
    status = 0;
    block.Reset();
    codec.SkipToEnd(frame);
    position = pcm.FramesToBytes(total);
    return position.load();
  }
  // Where playback was, to go back to when the decoder cannot seek (a rewind waiting for the
  // next fill is at the start).
  const int64_t oldBytes = block.rewindPending() ? 0 : codec.DecodedFrames() * frameBytes - block.pending();
  block.Reset();
  if (codec.MoveTo(frame)) {
    status = 1;
    position = codec.DecodedFrames() * frameBytes - block.pending();
    return position.load();
  }
  DebugLog("Seek failed; back to byte:", oldBytes);
  block.Reset();
  const int64_t oldFrame = frameBytes > 0 ? oldBytes / frameBytes : total;
  if (oldFrame < total && codec.MoveTo(oldFrame) && (block.staged() > 0 || codec.DecodeBlock())) {
    block.Consume(oldBytes % frameBytes);
  } else {
    block.Clear();
    codec.SkipToEnd(total);  // nowhere sensible to continue: the data ends
  }
  return position.load();
}

void StagedSource::Ready(int64_t totalFrames) {
  const bool measured = totalFrames != std::numeric_limits<int64_t>::max();
  length = measured ? Pcm().FramesToBytes(totalFrames) : 0;
  seekable = measured ? 1 : 0;
  status = 1;
  position = 0;
}

// PcmFormat: the size of a frame of interleaved PCM and the conversions between bytes, frames
// and milliseconds that follow from it. Every source, channel and resampler sizes its frames
// here, so that degenerate or hostile formats (0 or negative fields, a product past int32)
// give the same answer everywhere. Safe on any thread: a value type.
#pragma once

#include <cstdint>

#include "engine/decoders/mv_unit.h"

class PcmFormat {
 public:
  constexpr PcmFormat(int32_t channels, int32_t bits, int32_t sampleRateHz)
      : channels_(channels), bits_(bits), sampleRateHz_(sampleRateHz) {}

  // (bits / 8) * channels, truncating; 0 when either field is not positive or the product
  // does not fit int32.
  constexpr int32_t FrameBytes() const {
    if (channels_ <= 0 || bits_ <= 0) return 0;
    const int64_t bytes = static_cast<int64_t>(bits_ / 8) * channels_;
    return bytes > 0 && bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : 0;
  }

  // Byte count -> unit 0, 1 or 2; 0 for other units, a 0 frame size or rate, or a count of
  // milliseconds that is not finite. Milliseconds truncate toward zero and saturate at the
  // int64 range.
  int64_t BytesToUnit(int64_t bytes, int32_t unit) const;
  // A Seek target in unit 0 or 1 -> the frame it names (a byte inside a frame names that
  // frame); 0 (the start) for other units or a 0 frame size.
  int64_t SeekTargetToFrame(int64_t target, int32_t unit) const;
  // Frames -> bytes, saturating at the int64 range; 0 for a 0 frame size.
  int64_t FramesToBytes(int64_t frames) const;
  // Milliseconds -> frames at the sample rate, truncating toward zero; saturates beyond
  // about +-9e18 frames.
  int64_t MillisecondsToFrames(int64_t ms) const;

 private:
  int32_t channels_;
  int32_t bits_;
  int32_t sampleRateHz_;
};

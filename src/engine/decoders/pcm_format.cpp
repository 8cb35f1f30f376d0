/*
 * Converts between bytes, frames and milliseconds using the format's frame size and sample rate. A
 * zero frame size or rate gives 0, and results beyond the int64 range saturate at kMin or kMax
 * instead of overflowing.
 */
#include "engine/decoders/pcm_format.h"

#include <cmath>
#include <limits>

namespace {
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
}  // namespace

int64_t PcmFormat::BytesToUnit(int64_t bytes, int32_t unit) const {
  const int32_t frameBytes = FrameBytes();
  switch (unit) {
    case kUnitBytes:
      return bytes;
    case kUnitFrames:
      // Truncates toward zero: 10 bytes with 4-byte frames gives 2 frames.
      return frameBytes > 0 ? bytes / frameBytes : 0;
    case kUnitMilliseconds: {
      // Evaluated in double precision, so whole seconds come out exact (176400 B -> 1000 ms).
      const double bytesPerMs = sampleRateHz_ * 0.001 * frameBytes;
      // Written as a negated comparison so that a NaN or negative rate also returns 0.
      if (!(bytesPerMs > 0.0)) return 0;
      const double ms = bytes / bytesPerMs;
      if (!std::isfinite(ms)) return 0;
      // 2^63 is exact in a double; anything at or past it does not convert.
      if (ms >= 9223372036854775808.0) return kMax;
      if (ms < -9223372036854775808.0) return kMin;
      return static_cast<int64_t>(ms);
    }
    default:
      return 0;
  }
}

int64_t PcmFormat::SeekTargetToFrame(int64_t target, int32_t unit) const {
  if (unit == kUnitFrames) return target;
  const int32_t frameBytes = FrameBytes();
  return unit == kUnitBytes && frameBytes > 0 ? target / frameBytes : 0;
}

int64_t PcmFormat::MillisecondsToFrames(int64_t ms) const {
  const double frames = 0.001 * sampleRateHz_ * static_cast<double>(ms);
  // 9e18 lies below 2^63, so every value that reaches the cast fits in int64.
  return frames >= 9.0e18 ? kMax : frames <= -9.0e18 ? kMin : static_cast<int64_t>(frames);
}

int64_t PcmFormat::FramesToBytes(int64_t frames) const {
  const int64_t frameBytes = FrameBytes();
  if (frameBytes == 0) return 0;
  // Checked by division before multiplying, so the product never overflows: with 4-byte frames,
  // any count above kMax / 4 saturates.
  if (frames > kMax / frameBytes) return kMax;
  if (frames < kMin / frameBytes) return kMin;
  return frames * frameBytes;
}

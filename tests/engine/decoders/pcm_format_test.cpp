// PcmFormat at its edges: frame sizes that are 0, negative or past int32, unit conversions that
// would divide by zero or leave the int64 range.
#include "engine/decoders/pcm_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(PcmFormat, FrameBytes) {
  const struct {
    int32_t channels, bits;
    int32_t frameBytes;
  } cases[] = {
      {2, 16, 4},
      {6, 24, 18},
      {2, 12, 2},  // a partial byte per sample is truncated
      {1, 4, 0},   // less than a byte per frame
      {0, 16, 0},
      {2, 0, 0},
      {-2, 16, 0},
      {2, -16, 0},
      {-2, -16, 0},  // a positive product of two negative fields is still no format
      {INT32_MAX, 16, 0},
      {INT32_MAX / 2 + 1, 16, 0},  // 2^31: one past int32
      {INT32_MAX / 2, 16, INT32_MAX - 1},
      {INT32_MAX, 8, INT32_MAX},
      {INT32_MAX, INT32_MAX, 0},
      {INT32_MIN, 8, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PcmFormat(c.channels, c.bits, 44100).FrameBytes(), c.frameBytes) << c.channels << " x " << c.bits;
  }
}

TEST(PcmFormat, BytesToUnit) {
  const struct {
    int32_t rate, channels, bits;
    int64_t bytes;
    int32_t unit;
    int64_t expected;
  } cases[] = {
      {44100, 2, 16, 176400, kUnitBytes, 176400},
      {44100, 2, 16, 176400, kUnitFrames, 44100},
      {44100, 2, 16, 176400, kUnitMilliseconds, 1000},  // exact in double precision
      {44100, 2, 16, 176399, kUnitMilliseconds, 999},   // truncated
      {44100, 2, 16, 176399, kUnitFrames, 44099},       // a partial frame is dropped
      {44100, 2, 16, -176400, kUnitFrames, -44100},
      {44100, 2, 16, -176399, kUnitMilliseconds, -999},  // toward zero
      {44100, 0, 16, -5, kUnitBytes, -5},                 // bytes need no format
      // Units that are not byte counts.
      {44100, 2, 16, 176400, kUnitRow, 0},
      {44100, 2, 16, 176400, kUnitOrder, 0},
      {44100, 2, 16, 176400, 3, 0},
      {44100, 2, 16, 176400, -1, 0},
      // No frame size or rate: 0 rather than a division by zero.
      {44100, 2, 4, 1000, kUnitFrames, 0},
      {44100, 0, 16, 1000, kUnitMilliseconds, 0},
      {0, 2, 16, 1000, kUnitMilliseconds, 0},
      {-44100, 2, 16, 1000, kUnitMilliseconds, 0},
      {44100, INT32_MAX, 16, 1000, kUnitFrames, 0},  // a frame size past int32 is none
      // Milliseconds past the int64 range saturate instead of converting out of range.
      {1, 1, 8, kMax, kUnitMilliseconds, kMax},
      {1, 1, 8, kMin, kUnitMilliseconds, kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.channels << " ch " << c.bits << " bit, " << c.bytes
                                    << " bytes, unit " << c.unit);
    EXPECT_EQ(PcmFormat(c.channels, c.bits, c.rate).BytesToUnit(c.bytes, c.unit), c.expected);
  }
}

TEST(PcmFormat, SeekTargetToFrame) {
  const struct {
    int32_t channels, bits;
    int64_t target;
    int32_t unit;
    int64_t frame;
  } cases[] = {
      {2, 16, 400, kUnitBytes, 100},
      {2, 16, 403, kUnitBytes, 100},  // a byte inside a frame names that frame
      {2, 16, -4, kUnitBytes, -1},    // the caller clamps
      {2, 16, 77, kUnitFrames, 77},
      {0, 0, 77, kUnitFrames, 77},  // frames need no format
      {2, 16, kMax, kUnitFrames, kMax},
      {2, 16, 1000, kUnitMilliseconds, 0},  // not a seek unit: the start
      {2, 16, 1000, kUnitRow, 0},
      {0, 16, 400, kUnitBytes, 0},  // no frame size: the start
      {2, 4, 400, kUnitBytes, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PcmFormat(c.channels, c.bits, 44100).SeekTargetToFrame(c.target, c.unit), c.frame)
        << c.target << " in unit " << c.unit;
  }
}

TEST(PcmFormat, FramesToBytes) {
  const struct {
    int32_t channels, bits;
    int64_t frames;
    int64_t bytes;
  } cases[] = {
      {2, 16, 100, 400},
      {2, 16, 0, 0},
      {2, 16, -3, -12},
      {0, 16, 100, 0},
      {2, 16, kMax / 4, kMax / 4 * 4},
      {2, 16, kMax / 4 + 1, kMax},  // would overflow: saturates
      {2, 16, kMin / 4, kMin},
      {2, 16, kMin / 4 - 1, kMin},
      {1, 8, kMax, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PcmFormat(c.channels, c.bits, 44100).FramesToBytes(c.frames), c.bytes) << c.frames << " frames";
  }
}

TEST(PcmFormat, MillisecondsToFrames) {
  const struct {
    int32_t rate;
    int64_t ms;
    int64_t frames;
  } cases[] = {
      {44100, 1000, 44100},
      {44100, 1, 44},  // 44.1 truncated
      {44100, -1, -44},
      {22050, 3, 66},
      {0, 5000, 0},
      {44100, kMax, kMax},  // saturates rather than converting out of range
      {44100, kMin, kMin},
      {1000, kMax / 2, int64_t{1} << 62},  // within range: converted (to the nearest double)
      {2000, kMax / 2, kMax},               // 9.2e18 frames: past the range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PcmFormat(2, 16, c.rate).MillisecondsToFrames(c.ms), c.frames) << c.ms << " ms at " << c.rate;
  }
}

}  // namespace

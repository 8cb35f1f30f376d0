// The PulseAudio driver's shaped stream, against the private server's null
// sink: periods held back for a whole write block must still be heard when the stream drains.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/pulse_monitor.h"
#include "engine/output/pulse_stream.h"

namespace {

constexpr uint32_t kPeriodBytes = 1024 * 2 * sizeof(float);

TEST(PulseBuffer, HeldPeriodsArePlayedWhenTheStreamDrains) {
  MV_REQUIRE_PULSE_SERVER();
  PulseMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  monitor.Flush();

  SetPulsePlaybackBuffer(10 * kPeriodBytes, 8 * kPeriodBytes, 4 * kPeriodBytes);
  int error = 0;
  PulseStream* s = OpenPulseStream("mvplayer-test", "tone", 44100, 2, &error);
  ASSERT_NE(s, nullptr) << error;

  // Half a second of a tone after a tenth of a second of silence, in 1024-frame periods: 25.8
  // periods, so the last part of a period stays short of a write block until the drain. The
  // silence comes first because a new stream's first frames may never reach the null sink's
  // monitor: the sink rewinds what it holds to start the stream at once, and its monitor cannot
  // take back what it already passed on.
  constexpr int kSilence = 4410;
  constexpr int kFrames = 22050;
  constexpr int kTotal = kSilence + kFrames;
  std::vector<float> tone(2 * kTotal, 0.0f);
  for (int i = 0; i < kFrames; ++i)
    tone[2 * (kSilence + i)] = tone[2 * (kSilence + i) + 1] = 0.5f * std::sin(2 * M_PI * 1000.0 * i / 44100.0);
  for (int at = 0; at < kTotal; at += 1024) {
    const int n = std::min(1024, kTotal - at);
    ASSERT_EQ(WritePulseStream(s, tone.data() + 2 * at, n * 2 * sizeof(float), &error), 0) << error;
  }
  ASSERT_EQ(DrainPulseStream(s, &error), 0) << error;
  ClosePulseStream(s);
  SetPulsePlaybackBuffer(0, 0, 0);

  // From the first loud sample to the last: the whole half second.
  const std::vector<float> heard = monitor.Read(2 * 44100);
  long first = -1, last = -1;
  for (size_t i = 0; i < heard.size() / 2; ++i) {
    if (std::fabs(heard[2 * i]) > 0.1f) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
  }
  ASSERT_GE(first, 0) << "nothing heard";
  EXPECT_NEAR(last - first, kFrames, 100);
}

}  // namespace

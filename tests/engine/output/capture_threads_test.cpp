// The captured-period hand-over while another thread runs the mix pass continuously: every
// block the application gets is one whole mixed period, never parts of two. Meant for the
// ThreadSanitizer build too (0 reports).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/mix/channel_registry.h"
#include "engine/core/master_volume.h"
#include "support/mix_harness.h"
#include "engine/output/mix_pass.h"
#include "engine/mix/mv_channel.h"

namespace {

// Adds the same value to every sample of a period, a different value each period.
class PeriodStampChannel final : public IMvChannel {
 public:
  PeriodStampChannel() { playing.store(1); }
  int32_t Mix(float* out, int32_t frames) override {
    const float value = static_cast<float>(1 + pass_++ % 1000) / 1024.0f;
    for (int32_t i = 0; i < 2 * frames; ++i) out[i] += value;
    return 0;
  }

 private:
  int pass_ = 0;  // mix thread only
};

}  // namespace

TEST(CaptureThreads, TheApplicationOnlyEverGetsWholePeriods) {
  ReleaseAllChannels();
  Mv_SetMasterVolume(1.0);
  RegisterChannel(new PeriodStampChannel);

  // Periods of several lengths, some longer than a capture can hold.
  const int32_t periods[] = {1024, 333, kMaxCaptureFrames + 100, 1, 2083};
  std::atomic<bool> stop{false};
  std::atomic<int64_t> passes{0};
  std::thread mixer([&] {
    std::vector<float> out(2 * (kMaxCaptureFrames + 100));
    for (int k = 0; !stop.load(std::memory_order_relaxed); ++k) {
      MixAllChannels(out.data(), periods[k % 5]);
      passes.fetch_add(1, std::memory_order_relaxed);
    }
  });

  std::vector<float> dest(2 * kMaxCaptureFrames + 2);
  int blocks = 0;
  float last = -1.0f;
  int changes = 0;
  for (int round = 0; round < 20000 && (changes < 200 || passes.load() < 2000); ++round) {
    const int32_t want = round % 3 == 0 ? kMaxCaptureFrames : 2083;
    std::fill(dest.begin(), dest.end(), -1.0f);
    const int32_t n = Mv_CaptureMix(dest.data(), want);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, want);
    if (n == 0) continue;
    ++blocks;
    const bool known_length = n == 1024 || n == 333 || n == 1 || n == 2083 || n == kMaxCaptureFrames;
    ASSERT_TRUE(known_length) << n;
    const float v = dest[0];
    ASSERT_GT(v, 0.0f);
    for (int32_t i = 0; i < 2 * n; ++i) ASSERT_EQ(dest[static_cast<size_t>(i)], v) << "sample " << i << " of " << n;
    ASSERT_EQ(dest[2 * static_cast<size_t>(n)], -1.0f);
    changes += v != last;
    last = v;
    if (round % 16 == 0) std::this_thread::yield();
  }
  stop.store(true);
  mixer.join();
  Mv_CaptureMix(nullptr, 0);
  ReleaseAllChannels();
  EXPECT_GT(blocks, 100);
  EXPECT_GT(changes, 50);
}

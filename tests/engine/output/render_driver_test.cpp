#include "engine/output/render_driver.h"
#include "engine/mix/reclaim_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/mix_harness.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "support/test_source.h"
#include "support/wav_writer.h"

namespace {

// Renders through the driver until the channel stops, plus `extra` frames.
std::vector<float> RenderUntilStopped(RenderDriver& driver, IMvChannel* channel, int32_t block, int64_t extra) {
  std::vector<float> all;
  std::vector<float> buffer(static_cast<size_t>(block) * 2);
  int64_t after = -1;
  for (int guard = 0; guard < 100000; ++guard) {
    driver.Render(buffer.data(), block);
    all.insert(all.end(), buffer.begin(), buffer.end());
    if (after < 0 && !channel->Playing()) after = 0;
    if (after >= 0 && (after += block) > extra) break;
  }
  return all;
}

}  // namespace

// The end-to-end invariant: a 44.1 kHz 16-bit stereo source of N frames rendered at rate 1.0
// yields its N frames in order (sample * 1/32767 as float; -32768 clips to -1) from the first
// output frame on (no lead-in), then silence; the channel then stops and is reaped after its release.
TEST(RenderDriver, EveryDeliveredFrameThenSilence) {
  for (int64_t frames : {int64_t{1}, int64_t{255}, int64_t{1024}, int64_t{44100 + 17}}) {
    for (int32_t block : {1024, 441, 1}) {
      if (block == 1 && frames > 2000) continue;
      SCOPED_TRACE(testing::Message() << frames << " frames, blocks of " << block);
      std::vector<int16_t> samples = TestPattern16(frames, 2, 11);
      samples.front() = -32768;  // clips to -1
      samples.back() = 32767;    // exactly 1
      for (bool sound : {false, true}) {
        ReleaseAllChannels();
        const std::vector<uint8_t> bytes = SamplesToBytes(samples);
        const MvRef<IMvMusic> src =
            sound ? MvRef<IMvMusic>(Mv_CreateSound(2, 16, 44100, static_cast<int64_t>(bytes.size()), bytes.data(), 0))
                  : MvRef<IMvMusic>(TestSource::Create(bytes, 2, 16, 44100));
        RenderDriver driver;
        driver.Startup();
        IMvChannel* channel = Cue(src.get(), nullptr);
        channel->SetPaused(0);
        const std::vector<float> out = RenderUntilStopped(driver, channel, block, 2048);
        ASSERT_GE(out.size(), static_cast<size_t>(2 * frames));
        for (int64_t i = 0; i < 2 * frames; ++i) {
          ASSERT_EQ(out[static_cast<size_t>(i)], ExpectedOutput16(samples[static_cast<size_t>(i)])) << "sample " << i;
        }
        for (size_t i = static_cast<size_t>(2 * frames); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
        Mv_ReleaseChannel(channel);
        driver.Render(nullptr, 0);
        ReclaimQueue::DestroyQueued();     // reaped by the pass, destroyed off it
        EXPECT_EQ(src->GetRefCount(), 1);  // the channel's reference is back
      }
    }
  }
}

TEST(RenderDriver, CountsFramesAndAcceptsEmptyCalls) {
  RenderDriver driver;
  std::vector<float> out(2 * 300, 5.0f);
  driver.Render(out.data(), 300);
  driver.Render(out.data(), 0);
  driver.Render(nullptr, 12);
  EXPECT_EQ(driver.FramesRendered(), 300);
  EXPECT_EQ(out, std::vector<float>(600, 0.0f));
  driver.Poll();
}

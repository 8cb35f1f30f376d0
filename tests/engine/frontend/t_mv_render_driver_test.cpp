// The offline driver as a front-end driver: music cued through the front end and pulled block by
// block comes out whole and in order, and the engine channel is freed once its object is gone.
#include "engine/frontend/t_mv_render_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"
#include "platform/memory_bank.h"
#include "support/mix_harness.h"
#include "support/wav_writer.h"

namespace {

TEST(TMvRenderDriver, IsADriverWithoutADevice) {
  TMvRenderDriver driver;
  EXPECT_EQ(driver.Name(), kRenderDriverName);
  EXPECT_EQ(driver.Startup(), 1);
  EXPECT_EQ(driver.Shutdown(), 1);
}

// At rate 1 a 44.1 kHz 16-bit stereo file comes out frame for frame after the lead-in of two
// silent frames, whatever the block size, and the channel stops at its end.
TEST(TMvRenderDriver, RendersCuedMusicWholeAndReapsItsChannel) {
  MvDecodingInit();
  ReleaseAllChannels();  // whatever earlier tests in this process left behind
  const int baseline = CountEngineChannels();
  const int64_t frames = 3001;
  const std::vector<int16_t> samples = TestPattern16(frames, 2, 7);
  for (int32_t block : {1024, 333, 1}) {
    SCOPED_TRACE(block);
    TMvRenderDriver driver;
    ASSERT_EQ(driver.Startup(), 1);
    TMusicPtr music = LoadMusic(std::make_shared<MemoryBank>(MakeWav({}, Pcm16(samples))));
    ASSERT_TRUE(music);
    TMvChannelPtr channel = PlayMusic(music, 0);
    ASSERT_TRUE(channel);
    music.reset();  // the channel object keeps it
    std::vector<float> out;
    std::vector<float> part(2 * static_cast<size_t>(block));
    for (int guard = 0; channel->Playing() && guard < 10000; ++guard) {
      driver.Render(part.data(), block);
      out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_EQ(channel->Playing(), 0);
    ASSERT_GE(out.size(), static_cast<size_t>(2 * frames));
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(out[i], ExpectedOutput16(samples[i])) << i;  // no lead-in
    channel.reset();
    EXPECT_EQ(CountEngineChannels(), baseline + 1) << "released, not yet reaped";
    driver.Render(nullptr, 0);
    EXPECT_EQ(CountEngineChannels(), baseline);
  }
}

}  // namespace

#include "engine/output/mix_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/mix/channel_registry.h"
#include "engine/core/debug_log.h"
#include "engine/core/master_volume.h"
#include "support/mix_harness.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/reclaim_queue.h"
#include "engine/output/render_driver.h"

namespace {

// A registered channel that adds a constant to every sample and records its calls.
class ConstantChannel final : public IMvChannel {
 public:
  ConstantChannel(float value, std::vector<int>* order, int id, bool* freed)
      : value_(value), order_(order), id_(id), freed_(freed) {
    playing.store(1);
  }
  ~ConstantChannel() override {
    if (freed_) *freed_ = true;
  }
  int32_t Mix(float* out, int32_t frames) override {
    if (order_) order_->push_back(id_);
    for (int32_t i = 0; i < 2 * frames; ++i) out[i] += value_;
    return 0;
  }

 private:
  float value_;
  std::vector<int>* order_;
  int id_;
  bool* freed_;
};

class MixPass : public testing::Test {
 protected:
  void SetUp() override { ReleaseAllChannels(); }
  void TearDown() override {
    ReleaseAllChannels();
    Mv_SetMasterVolume(1.0);
    Mv_CaptureMix(nullptr, 0);
  }
  ConstantChannel* Add(float value, std::vector<int>* order = nullptr, int id = 0, bool* freed = nullptr) {
    auto* c = new ConstantChannel(value, order, id, freed);
    RegisterChannel(c);
    return c;
  }
  std::vector<float> Pass(int32_t frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, 123.0f);  // garbage: the pass zeroes first
    MixAllChannels(out.data(), frames);
    return out;
  }
};

}  // namespace

TEST_F(MixPass, NoChannelsGiveSilence) { EXPECT_EQ(Pass(1024), std::vector<float>(2048, 0.0f)); }

TEST_F(MixPass, MasterStageScalesThenClips) {
  struct Case {
    double master;
    float sum;
    float expected;
  } cases[] = {{0.0, 0.9f, 0.0f},   {2.0, 0.6f, 1.0f},  {1.0, 1.5f, 1.0f},  {1.0, -1.2f, -1.0f},
               {0.5, 1.5f, 0.75f},  {1.0, 0.3f, 0.3f},  {-1.0, 0.25f, -0.25f}, {3.0, -0.5f, -1.0f},
               {1.0, NAN, 0.0f},    {0.5, NAN, 0.0f},   {1.0, INFINITY, 1.0f}, {1.0, -INFINITY, -1.0f},
               {0.5, -INFINITY, -1.0f}, {1.0, 1.0f, 1.0f}, {1.0, -1.0f, -1.0f}, {1.0, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    ReleaseAllChannels();
    Add(c.sum / 2);
    Add(c.sum / 2);
    Mv_SetMasterVolume(c.master);
    for (int32_t frames : {7, 1, 2, 1024}) {  // four samples at a time, and the rest one by one
      const std::vector<float> out = Pass(frames);
      for (float v : out) ASSERT_EQ(v, c.expected) << c.master << " x " << c.sum;
    }
  }
}

TEST_F(MixPass, MixesInRegistrationOrderAndReapsBeforeMixing) {
  std::vector<int> order;
  bool freed1 = false;
  bool freed3 = false;
  ConstantChannel* one = Add(0.1f, &order, 1, &freed1);
  Add(0.1f, &order, 2);
  ConstantChannel* three = Add(0.1f, &order, 3, &freed3);
  Pass(16);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // Released but still playing: still mixed.
  Mv_ReleaseChannel(one);
  Mv_ReleaseChannel(three);
  order.clear();
  Pass(16);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(freed1);

  // Stopped: reaped at the start of the next pass, before it mixes, and destroyed off it.
  one->Stop();
  order.clear();
  const std::vector<float> out = Pass(16);
  ReclaimQueue::DestroyQueued();
  EXPECT_TRUE(freed1);
  EXPECT_FALSE(freed3);
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
  EXPECT_FLOAT_EQ(out[0], 0.2f);
  EXPECT_EQ(CountChannels(), 2);

  three->playing.store(0);
  MixAllChannels(nullptr, 0);  // a pass of no frames only reaps
  ReclaimQueue::DestroyQueued();
  EXPECT_TRUE(freed3);
  EXPECT_EQ(CountChannels(), 1);
}

TEST_F(MixPass, CaptureHandsOverTheLatestCapturedPeriod) {
  Add(0.25f);
  Mv_SetMasterVolume(2.0);  // the capture sees the block after the master stage
  struct Case {
    int32_t requested;
    int32_t copied;
  } cases[] = {{4096, 1024}, {100, 100}, {0, 0}, {-1, 1024}, {1023, 1023}};
  std::vector<float> scratch(2 * kMaxCaptureFrames);
  for (const Case& c : cases) {
    Mv_CaptureMix(scratch.data(), c.requested);  // arms (and hands over the previous period)
    Pass(1024);
    std::vector<float> dest(2 * 4096 + 2, -7.0f);
    EXPECT_EQ(Mv_CaptureMix(dest.data(), c.requested), c.copied) << c.requested;
    for (int32_t i = 0; i < 2 * 4096 + 2; ++i) {
      ASSERT_EQ(dest[static_cast<size_t>(i)], i < 2 * c.copied ? 0.5f : -7.0f) << c.requested << " at " << i;
    }
  }
  Mv_CaptureMix(nullptr, 0);

  // Nothing captured without a request; until the next capture the same block is handed out.
  std::vector<float> dest(2 * 16, -7.0f);
  Mv_CaptureMix(dest.data(), 16);
  Pass(32);  // captures 16 frames of 0.5
  Add(0.125f);
  Pass(32);  // not armed
  std::fill(dest.begin(), dest.end(), -7.0f);
  EXPECT_EQ(Mv_CaptureMix(dest.data(), 8), 8);
  EXPECT_EQ(dest[15], 0.5f);
  EXPECT_EQ(dest[16], -7.0f);
  EXPECT_EQ(Mv_CaptureMix(dest.data(), 16), 16) << "the same block again";
  EXPECT_EQ(dest[31], 0.5f);

  // A newer request replaces one not served yet.
  Mv_CaptureMix(dest.data(), 4);
  Mv_CaptureMix(dest.data(), 16);
  Pass(32);
  std::fill(dest.begin(), dest.end(), -7.0f);
  EXPECT_EQ(Mv_CaptureMix(dest.data(), 16), 16);
  EXPECT_EQ(dest[0], 0.75f);
  EXPECT_EQ(dest[31], 0.75f);

  // Null cancels and copies nothing.
  Mv_SetMasterVolume(1.0);
  EXPECT_EQ(Mv_CaptureMix(nullptr, 16), 0);
  Pass(32);
  EXPECT_EQ(Mv_CaptureMix(dest.data(), 16), 16);
  EXPECT_EQ(dest[0], 0.75f) << "cancelled: still the older block";
}

TEST_F(MixPass, AllocChannelRegistersAndCounts) {
  RenderDriver driver;
  EXPECT_EQ(driver.Startup(), 1);
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  IMvChannel* a = driver.AllocChannel();
  IMvChannel* b = driver.AllocChannel();
  IMvChannel* c = driver.AllocChannel();
  const std::string out = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  EXPECT_EQ(out, "MvAudio: AllocChannel #=1\nMvAudio: AllocChannel #=2\nMvAudio: AllocChannel #=3\n");
  EXPECT_EQ(a->Playing(), 0);
  EXPECT_EQ(a->source.Get(), nullptr);
  b->SetPaused(0);  // no source: only the flag changes, and the pass leaves the block alone
  EXPECT_EQ(Pass(64), std::vector<float>(128, 0.0f));
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(driver.Shutdown(), 1);
  Mv_DeleteDriver(nullptr);
}

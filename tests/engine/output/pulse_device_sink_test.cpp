// The PulseAudio driver on the private PulseAudio server's null sink: what the mix pass plays is
// recorded from the sink's monitor.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/core/master_volume.h"
#include "engine/mix/channel_registry.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "engine/output/mix_pass.h"
#include "engine/output/mv_audio_driver.h"
#include "engine/output/pulse_driver.h"
#include "engine/output/pulse_stream.h"
#include "support/mix_harness.h"
#include "support/pulse_monitor.h"
#include "support/test_source.h"
#include "support/tone.h"

namespace {

// Recording the null sink's monitor while the device stream runs.
class PulseDevice : public testing::Test {
 protected:
  void SetUp() override {
    MV_REQUIRE_PULSE_SERVER();
    ASSERT_TRUE(monitor_.ok()) << monitor_.error();
    driver_ = Mv_CreatePulseDriver();
    ASSERT_EQ(driver_->Startup(), 1) << "the PulseAudio server is running but the stream did not open";
  }
  void TearDown() override {
    Mv_SetMasterVolume(1.0);
    if (driver_) Mv_DeleteDriver(driver_);
    // Released looping channels would play on under a later test's driver, over freed PCM.
    ReleaseAllChannels();
    sounds_.clear();
  }

  // A registered channel playing a looping in-memory tone (a whole number of cycles long);
  // paused at its start when `start` is false.
  IMvChannel* PlayTone(double hz, double amplitude, bool start = true) {
    pcm_.push_back(SamplesToBytes(Sine16(4410, 2, hz, amplitude)));
    sounds_.push_back(
        Mv_CreateSound(2, 16, 44100, static_cast<int64_t>(pcm_.back().size()), pcm_.back().data(), 1));
    IMvChannel* channel = driver_->AllocChannel();
    Cue(sounds_.back().get(), channel);
    channel->SetLoopMode(1);  // the channel's flag is what the sound sees at every fill
    if (start) channel->SetPaused(0);
    return channel;
  }

  // Waits (up to 3 s of recording) for a 0.1 s block with these tone amplitudes.
  bool Hear(double hz, double left, double right) {
    return !monitor_
                .ReadUntil(
                    [&](const std::vector<float>& b) {
                      return std::abs(ToneAmplitude(b, 0, hz) - left) < 0.01 &&
                             std::abs(ToneAmplitude(b, 1, hz) - right) < 0.01;
                    },
                    3.0)
                .empty();
  }
  bool HearSilence() {
    return !monitor_.ReadUntil([](const std::vector<float>& b) { return Peak(b) < 1e-3; }, 3.0).empty();
  }

  PulseMonitor monitor_;
  IMvAudioDriver* driver_ = nullptr;
  std::vector<std::vector<uint8_t>> pcm_;
  std::vector<MvRef<IMvMusic>> sounds_;
};

// The stream is a shaped one: it can be rewound and it tells which mixed frame is being played.
TEST_F(PulseDevice, ItsPulseAudioStreamIsShapedAndRewound) {
  EXPECT_TRUE(PulsePlaybackShaped());
  IMvChannel* channel = PlayTone(440.0, 0.3);
  ASSERT_TRUE(Hear(440.0, 0.3, 0.3));
  int64_t heard = -1;
  EXPECT_TRUE(driver_->HeardMixFrame(&heard));
  EXPECT_GT(heard, 0);
  EXPECT_LT(heard, Mv_MixedFrames());
  EXPECT_TRUE(driver_->Rewind(false));
  channel->Stop();
  Mv_ReleaseChannel(channel);
}

TEST_F(PulseDevice, PlaysARegisteredChannelAndFollowsItsControls) {
  IMvChannel* channel = PlayTone(1000.0, 0.5);
  EXPECT_TRUE(Hear(1000.0, 0.5, 0.5));

  Mv_SetMasterVolume(0.5);
  EXPECT_TRUE(Hear(1000.0, 0.25, 0.25)) << "master volume";
  Mv_SetMasterVolume(1.0);

  channel->SetVolume(0.0f);
  EXPECT_TRUE(HearSilence()) << "volume 0";
  channel->SetVolume(1.0f);
  EXPECT_TRUE(Hear(1000.0, 0.5, 0.5));

  channel->SetPan(1.0f);
  EXPECT_TRUE(Hear(1000.0, 0.0, 0.5)) << "pan right";
  channel->SetPan(0.0f);

  channel->SetPaused(1);
  EXPECT_TRUE(HearSilence()) << "paused";
  channel->SetPaused(0);
  EXPECT_TRUE(Hear(1000.0, 0.5, 0.5)) << "resumed";

  channel->Stop();
  EXPECT_TRUE(HearSilence()) << "stopped";

  // Released and not playing: the next period frees it.
  const int32_t before = CountChannels();
  Mv_ReleaseChannel(channel);
  for (int i = 0; i < 200 && CountChannels() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(CountChannels(), before - 1);
}

TEST_F(PulseDevice, MixesEveryRegisteredChannel) {
  IMvChannel* low = PlayTone(1000.0, 0.3);
  IMvChannel* high = PlayTone(3000.0, 0.2);
  EXPECT_TRUE(Hear(1000.0, 0.3, 0.3));
  EXPECT_TRUE(Hear(3000.0, 0.2, 0.2));
  low->Stop();
  EXPECT_TRUE(Hear(1000.0, 0.0, 0.0));
  EXPECT_TRUE(Hear(3000.0, 0.2, 0.2));
  high->Stop();
  EXPECT_TRUE(HearSilence());
  Mv_ReleaseChannel(low);
  Mv_ReleaseChannel(high);
}

TEST_F(PulseDevice, ClipsTheMixedSumAtFullScale) {
  IMvChannel* first = PlayTone(1000.0, 0.8, false);
  IMvChannel* second = PlayTone(1000.0, 0.8, false);
  // Started within one period, so in phase: 1.6 before the master stage.
  LockChannelRegistry();
  first->SetPaused(0);
  second->SetPaused(0);
  UnlockChannelRegistry();
  std::vector<float> block = monitor_.ReadUntil([](const std::vector<float>& b) { return Peak(b) > 0.99; }, 3.0);
  ASSERT_FALSE(block.empty());
  EXPECT_LE(Peak(block), 1.0);
}

}  // namespace

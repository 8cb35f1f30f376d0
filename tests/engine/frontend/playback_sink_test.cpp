// Music played through the "MV PulseAudio" driver, heard on the private PulseAudio server's null
// sink: the front end's channel controls and the master volume change what is recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/audio_functions.h"
#include "engine/frontend/channel_functions.h"
#include "engine/mix/channel_registry.h"
#include "engine/frontend/engine_init.h"
#include "support/pulse_monitor.h"
#include "platform/t_audio_driver.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "support/temp_dir.h"
#include "support/test_source.h"
#include "support/tone.h"
#include "support/wav_writer.h"

namespace {

// Each test starts with the monitor reading the null sink and the "MV PulseAudio" driver made
// current. TearDown puts the master volume back to 1.0 and shuts the driver down, so a test that
// stops midway does not leave later tests quieter.
class Playback : public testing::Test {
 protected:
  void SetUp() override {
    MV_REQUIRE_PULSE_SERVER();
    ASSERT_TRUE(monitor_.ok()) << monitor_.error();
    MvEngineInit();
    // SetAudioDriver returns 1 when the named driver started.
    ASSERT_EQ(SetAudioDriver("MV PulseAudio"), 1) << "the PulseAudio server is running but the driver did not start";
  }
  void TearDown() override {
    SetMasterVolume(1.0);
    if (TAudioDriver* d = CurrentAudioDriver()) d->Shutdown();
  }

  // A 16-bit stereo 44.1 kHz WAV of a tone, a whole number of cycles long.
  std::string ToneWav(double hz, double amplitude, double seconds) {
    const std::string path = dir_.File("tone.wav");
    // The frame count is seconds times 44100. For example, 0.5 s at 2000 Hz gives 22050 frames,
    // which is exactly 1000 cycles.
    EXPECT_TRUE(WriteFile(path, MakeWav(WavLayout{}, SamplesToBytes(Sine16(int64_t(seconds * 44100), 2, hz, amplitude)))));
    return path;
  }

  // This is true once a block read within 3.0 s carries the tone at the given amplitude, within
  // 0.01, in both channels. It is false when ReadUntil comes back empty because no block matched.
  bool Hear(double hz, double amplitude) {
    return !monitor_
                .ReadUntil(
                    [&](const std::vector<float>& b) {
                      return std::abs(ToneAmplitude(b, 0, hz) - amplitude) < 0.01 &&
                             std::abs(ToneAmplitude(b, 1, hz) - amplitude) < 0.01;
                    },
                    3.0)
                .empty();
  }
  // Silence means every sample in a block stays below 1e-3.
  bool HearSilence() {
    return !monitor_.ReadUntil([](const std::vector<float>& b) { return Peak(b) < 1e-3; }, 3.0).empty();
  }

  PulseMonitor monitor_;
  TempDir dir_;
};

TEST_F(Playback, ControlsChangeWhatIsHeard) {
  TMvChannelPtr channel = PlayMusic(ToneWav(1000.0, 0.5, 1.0), 1);
  ASSERT_NE(channel, nullptr);
  EXPECT_TRUE(Hear(1000.0, 0.5)) << "playing";

  channel->SetPaused(1);
  EXPECT_TRUE(HearSilence()) << "paused";
  channel->SetPaused(0);
  EXPECT_TRUE(Hear(1000.0, 0.5)) << "resumed";

  channel->SetVolume(0.0f);
  EXPECT_TRUE(HearSilence()) << "volume 0";
  channel->SetVolume(0.5f);
  // The channel volume scales the 0.5 tone to 0.5 × 0.5 = 0.25.
  EXPECT_TRUE(Hear(1000.0, 0.25)) << "volume 0.5";
  channel->SetVolume(1.0f);

  SetMasterVolume(0.2);
  // The master volume multiplies the channel's: 0.5 × 0.2 = 0.1.
  EXPECT_TRUE(Hear(1000.0, 0.1)) << "master volume 0.2";
  SetMasterVolume(0.0);
  EXPECT_TRUE(HearSilence()) << "master volume 0";
  SetMasterVolume(1.0);
  EXPECT_TRUE(Hear(1000.0, 0.5));

  channel->Stop();
  EXPECT_TRUE(HearSilence()) << "stopped";
  EXPECT_EQ(channel->Playing(), 0);
}

TEST_F(Playback, AFileThatEndsFallsSilentAndIsFreed) {
  const int32_t before = CountChannels();
  TMvChannelPtr channel = PlayMusic(ToneWav(2000.0, 0.4, 0.5), 0);
  ASSERT_NE(channel, nullptr);
  EXPECT_TRUE(Hear(2000.0, 0.4));
  EXPECT_TRUE(HearSilence());
  // This polls at most 100 times 10 ms, about one second, for Playing to drop to 0.
  for (int i = 0; i < 100 && channel->Playing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(channel->Playing(), 0);
  EXPECT_EQ(GetChannelPosition(channel, kUnitFrames), 0) << "the source rewound at its end";
  // Dropping the test's reference lets the channel count return to its starting value. It is
  // polled for up to about one second.
  channel.reset();
  for (int i = 0; i < 100 && CountChannels() > before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(CountChannels(), before);
}

}  // namespace

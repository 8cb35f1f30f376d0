// Controls heard at once and meters in step with what is heard, through the "MV PulseAudio" driver
// on the private PulseAudio server's null sink, measured on the sink's recording against the
// time of each call (a reference click ties the recording to the clock).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "engine/output/mix_pass.h"
#include "engine/output/pulse_stream.h"
#include "platform/audio_functions.h"
#include "platform/t_audio_driver.h"
#include "support/playback_timing.h"
#include "support/pulse_monitor.h"
#include "support/temp_dir.h"
#include "support/tone.h"
#include "support/wav_writer.h"

namespace {

class HeardAtOnce : public testing::Test {
 protected:
  void SetUp() override {
    MV_REQUIRE_PULSE_SERVER();
    MvEngineInit();
    ASSERT_EQ(SetAudioDriver("MV PulseAudio"), 1) << "the PulseAudio server is running but the driver did not start";
  }
  void TearDown() override {
    SetPulseRewindHandler(&Mv_MoveChannelsBack);
    if (TAudioDriver* d = CurrentAudioDriver()) d->Shutdown();
  }
  TempDir dir_;
};

// On a busy machine one run can miss a deadline by a scheduling delay: a run that meets every
// bound is asked for, out of three (an output that does not rewind misses them all).
constexpr int kAttempts = 3;

TEST_F(HeardAtOnce, PauseIsHeardAtOnceAndResumeContinuesWhereTheSoundStopped) {
  PauseResumeFigures f;
  const auto good = [&] {
    return f.error.empty() && f.pauseMs >= -10.0 && f.pauseMs <= 60.0 && f.resumeMs <= 60.0 &&
           std::abs(f.continuity) <= 220 && f.glitches == 0;
  };
  for (int i = 0; i < kAttempts && !(i > 0 && good()); ++i) f = MeasurePauseResume(dir_.path());
  ASSERT_EQ(f.error, "");
  EXPECT_GE(f.pauseMs, -10.0) << "the sound stopped before the call: the time line is off";
  EXPECT_LE(f.pauseMs, 60.0);
  EXPECT_LE(f.resumeMs, 60.0);
  EXPECT_LE(std::abs(f.continuity), 220) << "frames skipped (> 0) or played twice (< 0) across the pause";
  EXPECT_EQ(f.glitches, 0) << "jumps or gaps while playing";
}

TEST_F(HeardAtOnce, LevelsReadFollowWhatIsHeard) {
  MeterFigures f;
  for (int i = 0; i < kAttempts && !(i > 0 && f.error.empty() && std::abs(f.offsetMs) <= 30.0); ++i)
    f = MeasureMeterOffset(dir_.path());
  ASSERT_EQ(f.error, "");
  EXPECT_LE(std::abs(f.offsetMs), 30.0) << "first level read against the start of the burst as heard";
}

std::atomic<int> g_rewinds{0};
void CountRewind(int64_t frames) {
  g_rewinds.fetch_add(1);
  Mv_MoveChannelsBack(frames);
}

// Only what changes the sound of a playing channel drops the queue.
TEST_F(HeardAtOnce, OnlyChangesToWhatIsHeardDropTheQueue) {
  const std::string path = dir_.File("tone.wav");
  ASSERT_TRUE(WriteFile(path, MakeWav(WavLayout{}, Pcm16(Sine16(44100, 2, 440.0, 0.3)))));
  TMvChannelPtr channel = PlayMusic(path, 1);
  ASSERT_NE(channel, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  SetPulseRewindHandler(&CountRewind);
  struct Case {
    const char* what;
    std::function<void()> act;
    bool drops;
  };
  double left = 0.0, right = 0.0;
  float buffer[2 * 64];
  const Case cases[] = {
      {"level read", [&] { GetChannelLevels(channel, left, right); }, false},
      {"heard level read", [&] { GetHeardChannelLevels(channel, left, right); }, false},
      {"heard capture", [&] { CaptureHeardMix(buffer, 64); }, false},
      {"position read", [&] { GetChannelPosition(channel, kUnitFrames); }, false},
      {"the same volume", [&] { channel->SetVolume(1.0f); }, false},
      {"the same pan", [&] { channel->SetPan(0.0f); }, false},
      {"the same rate", [&] { channel->SetRate(1.0f); }, false},
      {"resume while playing", [&] { channel->SetPaused(0); }, false},
      {"loop flag", [&] { SetChannelLoopMode(channel, 1); }, false},
      {"volume", [&] { channel->SetVolume(0.5f); }, true},
      {"pan", [&] { channel->SetPan(-0.5f); }, true},
      {"rate", [&] { channel->SetRate(1.1f); }, true},
      {"seek", [&] { SeekChannel(channel, 1000, kUnitFrames); }, true},
      {"master volume", [&] { SetMasterVolume(0.5); }, true},
      {"pause", [&] { channel->SetPaused(1); }, true},
      {"volume while paused", [&] { channel->SetVolume(0.7f); }, false},
      {"resume", [&] { channel->SetPaused(0); }, true},
      {"stop", [&] { channel->Stop(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = g_rewinds.load();
    c.act();
    // A rewind is carried out as soon as the output's writer wakes for it.
    for (int i = 0; i < 50 && g_rewinds.load() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(4));
    if (!c.drops) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_rewinds.load() > before, c.drops);
  }
  SetMasterVolume(1.0);
}

}  // namespace

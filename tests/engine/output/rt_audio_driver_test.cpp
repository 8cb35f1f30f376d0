// The RtAudio output driver: its lifecycle and diagnostic lines, and what reaches the private
// PulseAudio server's null sink while registered channels play.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/mix/channel_registry.h"
#include "support/child_process.h"
#include "engine/core/debug_log.h"
#include "engine/core/master_volume.h"
#include "engine/output/mv_audio_driver.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "support/pulse_monitor.h"
#include "engine/output/rt_audio_driver.h"
#include "support/test_source.h"
#include "support/tone.h"

namespace {

class VerboseOn {
 public:
  VerboseOn() { Mv_SetVerbose(1); }
  ~VerboseOn() { Mv_SetVerbose(0); }
};

bool HasAlsaCards() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec))
    if (entry.path().filename().string().rfind("controlC", 0) == 0) return true;
  return false;
}

TEST(RtAudioDriver, ShutdownBeforeAnyStreamAnswersOneWithoutAWarning) {
  IMvAudioDriver* driver = Mv_CreateRtAudioDriver();
  ASSERT_NE(driver, nullptr);
  VerboseOn verbose;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(driver->Shutdown(), 1);
  EXPECT_EQ(driver->Shutdown(), 1);
  Mv_DeleteDriver(driver);  // already shut down: no second Shutdown
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "MvAudio: RtAudioDriver::Shutdown\nMvAudio: RtAudioDriver::Shutdown\nMvAudio: ~RtAudioStream\n");
  Mv_DeleteDriver(nullptr);
}

// Without any sound server or card, the driver is still made, says so, and does not start.
TEST(RtAudioDriver, WithoutADeviceStartupAnswersZero) {
  if (HasAlsaCards()) GTEST_SKIP() << "this machine has sound cards, so there is no way to hide every device";
  // A fresh process: the device libraries of this one have already met the server.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("PULSE_SERVER", "unix:/nonexistent/mvplayer-no-server", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        Mv_SetVerbose(1);
        auto* driver = static_cast<RtAudioDriver*>(Mv_CreateRtAudioDriver());
        const bool ok = !driver->HasDevice() && driver->Startup() == 0 && driver->Startup() == 0 &&
                        !driver->StreamOpen() && driver->BufferFrames() == 0;
        Mv_DeleteDriver(driver);
        std::fflush(stdout);
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(RtAudioDriver, DiagnosticLinesAndIdempotentStartup) {
  MV_REQUIRE_PULSE_SERVER();
  VerboseOn verbose;
  testing::internal::CaptureStdout();
  auto* driver = static_cast<RtAudioDriver*>(Mv_CreateRtAudioDriver());
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(driver->HasDevice()) << out;
  EXPECT_EQ(out.rfind("MvAudio: RtAudioDriver::RtAudioDriver\nMvAudio: Audio drivers found=", 0), 0u) << out;

  testing::internal::CaptureStdout();
  EXPECT_EQ(driver->Startup(), 1);
  EXPECT_EQ(driver->Startup(), 1);  // no second stream, no second line
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MvAudio: RtAudioDriver::Startup\n");
  EXPECT_TRUE(driver->StreamOpen());
  EXPECT_EQ(driver->BufferFrames(), 1024u);

  // Never shut down: destruction closes the stream first.
  testing::internal::CaptureStdout();
  Mv_DeleteDriver(driver);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MvAudio: ~RtAudioStream\nMvAudio: RtAudioDriver::Shutdown\n");
}

TEST(RtAudioDriver, StartupAfterShutdownOpensANewStream) {
  MV_REQUIRE_PULSE_SERVER();
  auto* driver = static_cast<RtAudioDriver*>(Mv_CreateRtAudioDriver());
  ASSERT_EQ(driver->Startup(), 1);
  EXPECT_EQ(driver->Shutdown(), 1);
  EXPECT_FALSE(driver->StreamOpen());
  EXPECT_EQ(driver->Startup(), 1);
  EXPECT_TRUE(driver->StreamOpen());
  Mv_DeleteDriver(driver);
}

TEST(RtAudioDriver, AllocChannelRegistersAndCounts) {
  IMvAudioDriver* driver = Mv_CreateRtAudioDriver();
  const int32_t before = CountChannels();
  VerboseOn verbose;
  testing::internal::CaptureStdout();
  std::vector<IMvChannel*> channels;
  for (int i = 0; i < 3; ++i) channels.push_back(driver->AllocChannel());
  std::string expected;
  for (int i = 1; i <= 3; ++i) expected += "MvAudio: AllocChannel #=" + std::to_string(before + i) + "\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  for (IMvChannel* c : channels) Mv_ReleaseChannel(c);
  Mv_SetVerbose(0);
  Mv_DeleteDriver(driver);
}

// How much audio the server holds for this process's playback stream ("Buffer Latency" in
// pactl's list of playback streams), in milliseconds; -1 when there is no such stream.
double ServerBufferMs() {
  const ChildResult r = RunChild({"/usr/bin/pactl", "list", "sink-inputs"});
  const std::string pid = "application.process.id = \"" + std::to_string(getpid()) + "\"";
  for (std::size_t at = r.out.find("Sink Input #"); at != std::string::npos;) {
    const std::size_t next = r.out.find("Sink Input #", at + 1);
    const std::string block = r.out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next;
    const std::size_t key = block.find("Buffer Latency:");
    if (block.find(pid) != std::string::npos && key != std::string::npos)
      return std::strtod(block.c_str() + key + 15, nullptr) / 1000.0;
  }
  return -1.0;
}

// The stream keeps about a quarter of a second queued on the server (so the server asks for
// data a few times a second, not once per period), unless the user sets PULSE_LATENCY_MSEC.
TEST(RtAudioDriver, PulseAudioHoldsAQuarterSecondUnlessTheUserSaysOtherwise) {
  MV_REQUIRE_PULSE_SERVER();
  struct Case {
    const char* latencyEnv;
    double minMs, maxMs;
  };
  for (const Case& c : {Case{nullptr, 120.0, 400.0}, Case{"40", 1.0, 100.0}}) {
    SCOPED_TRACE(c.latencyEnv ? c.latencyEnv : "default");
    if (c.latencyEnv) setenv("PULSE_LATENCY_MSEC", c.latencyEnv, 1);
    IMvAudioDriver* driver = Mv_CreateRtAudioDriver();
    ASSERT_EQ(driver->Startup(), 1);
    // The most it holds over a second of playback.
    double ms = -1.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 10; ++i) {
      ms = std::max(ms, ServerBufferMs());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
    Mv_DeleteDriver(driver);
    unsetenv("PULSE_LATENCY_MSEC");
  }
}

// Recording the null sink's monitor while the device stream runs.
class RtAudioDevice : public testing::Test {
 protected:
  void SetUp() override {
    MV_REQUIRE_PULSE_SERVER();
    ASSERT_TRUE(monitor_.ok()) << monitor_.error();
    driver_ = Mv_CreateRtAudioDriver();
    ASSERT_EQ(driver_->Startup(), 1) << "the PulseAudio server is running but the stream did not open";
  }
  void TearDown() override {
    Mv_SetMasterVolume(1.0);
    if (driver_) Mv_DeleteDriver(driver_);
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

TEST_F(RtAudioDevice, PlaysARegisteredChannelAndFollowsItsControls) {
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

TEST_F(RtAudioDevice, MixesEveryRegisteredChannel) {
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

TEST_F(RtAudioDevice, ClipsTheMixedSumAtFullScale) {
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

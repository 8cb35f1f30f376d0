// The device output drivers: their lifecycle, diagnostic lines, and the PulseAudio one's
// latency. What the PulseAudio driver plays on the null sink is in pulse_device_sink_test.cpp,
// how it fares with a server that stalls and dies in pulse_driver_sink_test.cpp.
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
#include "engine/output/pulse_driver.h"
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

// Without any sound server or card, the driver is still made and started; the output is lost
// (no device), says so, and opens nothing until a device comes.
TEST(RtAudioDriver, WithoutADeviceTheOutputWaitsForOne) {
  if (HasAlsaCards()) GTEST_SKIP() << "this machine has sound cards, so there is no way to hide every device";
  // A fresh process: the device libraries of this one have already met the server.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("PULSE_SERVER", "unix:/nonexistent/mvplayer-no-server", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        Mv_SetVerbose(1);
        auto* driver = static_cast<RtAudioDriver*>(Mv_CreateRtAudioDriver());
        const bool ok = !driver->HasDevice() && driver->Startup() == 1 && driver->Startup() == 1 &&
                        driver->Health() == OutputHealth::NoDevice && !driver->HasDevice() &&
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
  // Made without asking any device layer: that happens on the output's own thread.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MvAudio: RtAudioDriver::RtAudioDriver\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(driver->Startup(), 1);
  EXPECT_EQ(driver->Startup(), 1);  // no second stream, no second line
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("MvAudio: RtAudioDriver::Startup\nMvAudio: Audio drivers found=", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  EXPECT_TRUE(driver->HasDevice());
  EXPECT_EQ(driver->Health(), OutputHealth::Running);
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

// The PulseAudio driver's stream keeps about a quarter of a second queued on the server (so the
// server asks for data a few times a second, not once per period), unless the user sets
// PULSE_LATENCY_MSEC.
TEST(PulseDriver, HoldsAQuarterSecondUnlessTheUserSaysOtherwise) {
  MV_REQUIRE_PULSE_SERVER();
  struct Case {
    const char* latencyEnv;
    double minMs, maxMs;
  };
  for (const Case& c : {Case{nullptr, 120.0, 400.0}, Case{"40", 1.0, 100.0}}) {
    SCOPED_TRACE(c.latencyEnv ? c.latencyEnv : "default");
    if (c.latencyEnv) setenv("PULSE_LATENCY_MSEC", c.latencyEnv, 1);
    IMvAudioDriver* driver = Mv_CreatePulseDriver();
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

}  // namespace

// The PulseAudio driver against a server of the test's own that stalls, dies and comes back:
// its state says so within the server's deadline, nothing is mixed meanwhile (the channel stays
// where it was heard), and it plays again by itself once the server answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/mix/channel_registry.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "engine/output/mix_pass.h"
#include "engine/output/pulse_driver.h"
#include "support/mix_harness.h"
#include "support/own_pulse_server.h"
#include "support/pulse_monitor.h"
#include "support/test_source.h"
#include "support/tone.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to `seconds` for the driver's state to be `want`.
bool Becomes(IMvAudioDriver& driver, OutputHealth want, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    if (driver.Health() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return driver.Health() == want;
}

bool HearsTone(double seconds) {
  PulseMonitor monitor;
  if (!monitor.ok()) return false;
  return !monitor.ReadUntil([](const std::vector<float>& b) { return std::abs(ToneAmplitude(b, 0, 1000.0) - 0.5) < 0.02; },
                            seconds)
              .empty();
}

TEST(PulseDriverServer, StallsAndLossesAreStatesItComesBackFrom) {
  MV_REQUIRE_PULSE_SERVER();
  OwnServer server(MV_PULSE_SERVER_SCRIPT);
  ASSERT_TRUE(server.ok()) << "no private server could be started";
  std::vector<uint8_t> pcm = SamplesToBytes(Sine16(4410, 2, 1000.0, 0.5));
  MvRef<IMvMusic> sound = Mv_CreateSound(2, 16, 44100, static_cast<int64_t>(pcm.size()), pcm.data(), 1);
  IMvAudioDriver* driver = Mv_CreatePulseDriver();
  IMvChannel* channel = driver->AllocChannel();
  Cue(sound.get(), channel);
  channel->SetLoopMode(1);
  channel->SetPaused(0);
  ASSERT_EQ(driver->Startup(), 1);
  ASSERT_TRUE(Becomes(*driver, OutputHealth::Running, 3.0));
  EXPECT_TRUE(HearsTone(3.0)) << "playing";

  struct Case {
    const char* name;
    bool stall;  // else killed, and started again on the same socket
    OutputHealth meanwhile;
  };
  for (const Case& c : {Case{"stalled", true, OutputHealth::NotResponding}, Case{"killed", false, OutputHealth::Lost}}) {
    SCOPED_TRACE(c.name);
    if (c.stall) server.Stall();
    else server.Kill();
    // A stall is known once a write found no room for the server's 2 s deadline.
    EXPECT_TRUE(Becomes(*driver, c.meanwhile, 4.5)) << static_cast<int>(driver->Health());
    // Nothing is mixed while the server is gone: the channel stays where it was.
    const int64_t mixed = Mv_MixedFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(Mv_MixedFrames(), mixed);
    if (c.stall) server.Resume();
    else ASSERT_TRUE(server.Start());
    EXPECT_TRUE(Becomes(*driver, OutputHealth::Running, 4.0));
    EXPECT_TRUE(HearsTone(3.0)) << "playing again";
    EXPECT_GT(Mv_MixedFrames(), mixed);
  }

  // Closing never waits for a stalled server.
  server.Stall();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto before = Clock::now();
  EXPECT_EQ(driver->Shutdown(), 1);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - before).count(), 1.0);
  server.Resume();
  Mv_DeleteDriver(driver);
  channel->Stop();
  Mv_ReleaseChannel(channel);
  ReleaseAllChannels();
}

}  // namespace

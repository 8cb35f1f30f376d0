// Two outputs that share a name (two identical headsets, two HDMI outputs): the window and
// --play find a sound device and play on the server's default sink, whichever of the two it
// is, and nothing reaches the other one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/frontend/t_mv_device_driver.h"
#include "platform/audio_functions.h"
#include "platform/gui/gui_window.h"
#include "platform/t_audio_driver.h"
#include "player_fixture.h"
#include "private_sink.h"
#include "support/child_process.h"
#include "support/pulse_monitor.h"
#include "support/tone.h"
#include "support/wav_writer.h"

namespace {

constexpr double kHz = 1000.0;
constexpr double kAmplitude = 0.5;
constexpr char kSharedDescription[] = "MV-Twin-Headset";

bool HearsTone(PulseMonitor& m, double seconds) {
  return !m.ReadUntil([](const std::vector<float>& b) { return std::abs(ToneAmplitude(b, 0, kHz) - kAmplitude) < 0.02; },
                      seconds)
              .empty();
}

// The parameter: whether the default is the first of the two sinks made (PulseAudio lists it
// first) or the second.
class TwinSinks : public PlayerTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MV_REQUIRE_PULSE_SERVER();
    first_ = std::make_unique<PrivateSink>(kSharedDescription);
    ASSERT_TRUE(first_->ok()) << first_->error();
    second_ = std::make_unique<PrivateSink>(kSharedDescription);
    ASSERT_TRUE(second_->ok()) << second_->error();
    PrivateSink& chosen = GetParam() ? *first_ : *second_;
    other_ = GetParam() ? second_.get() : first_.get();
    ASSERT_TRUE(chosen.MakeDefault());
    other_->Monitor();
    otherMonitor_ = std::make_unique<PulseMonitor>();
    ASSERT_TRUE(otherMonitor_->ok()) << otherMonitor_->error();
    chosen.Monitor();  // what the tests' monitors record from here on
    PlayerTest::SetUp();
    state_.OutputDriver = kDefaultOutputDriver;
  }
  void TearDown() override {
    PlayerTest::TearDown();
    if (TAudioDriver* d = CurrentAudioDriver()) d->Shutdown();
    otherMonitor_.reset();
    second_.reset();
    first_.reset();
  }
  // Nothing but silence on the sink that is not the default.
  void ExpectOtherSilent() {
    otherMonitor_->Flush();
    EXPECT_LT(Peak(otherMonitor_->Read(8820)), 1e-3) << "heard on the sink that is not the default";
  }
  std::string ToneWav(double seconds) {
    const std::string path = dir_.File("tone.wav");
    EXPECT_TRUE(WriteFile(path, MakeWav(WavLayout{}, Pcm16(Sine16(static_cast<int64_t>(seconds * 44100), 2, kHz,
                                                                  kAmplitude)))));
    return path;
  }

  std::unique_ptr<PrivateSink> first_, second_;
  PrivateSink* other_ = nullptr;
  std::unique_ptr<PulseMonitor> otherMonitor_;
};

TEST_P(TwinSinks, TheWindowPlaysOnTheDefaultSink) {
  PulseMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  Start();
  ASSERT_NE(CurrentAudioDriver(), nullptr) << "the output did not start";
  EXPECT_NE(state_.MainWindow->StatusText(), "No sound output device");
  ASSERT_EQ(App().OpenAudio(ToneWav(30.0), 0), 0);
  EXPECT_TRUE(HearsTone(monitor, 3.0)) << "the file is not heard on the default sink";
  ExpectOtherSilent();
}

TEST_P(TwinSinks, PlayCommandPlaysOnTheDefaultSink) {
  PulseMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  Child player({MV_PLAYER, "--play", ToneWav(2.0)});
  EXPECT_TRUE(HearsTone(monitor, 5.0)) << "the file is not heard on the default sink";
  ExpectOtherSilent();
  const ChildResult r = player.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(DefaultFirstOrSecond, TwinSinks, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "DefaultFirst" : "DefaultSecond"; });

}  // namespace

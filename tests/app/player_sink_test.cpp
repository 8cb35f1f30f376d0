// The player on the private PulseAudio server's null sink (./test.sh starts it): a file opened
// through "Open" is heard, Pause silences it, Play brings it back; closing the window ends the
// process with 0 and leaves no noise behind.
#include <QWidget>
#include <gmock/gmock.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/audio_functions.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"
#include "app/player.h"
#include "mpris_client.h"
#include "player_fixture.h"
#include "private_sink.h"
#include "support/pulse_monitor.h"
#include "platform/t_audio_driver.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "support/tone.h"
#include "support/wav_writer.h"

namespace {

constexpr double kHz = 1000.0;
constexpr double kAmplitude = 0.5;

std::string ToneWav(const std::string& path, double seconds) {
  EXPECT_TRUE(WriteFile(path, MakeWav(WavLayout{}, Pcm16(Sine16(static_cast<int64_t>(seconds * 44100), 2, kHz,
                                                                kAmplitude)))));
  return path;
}

bool Hears(PulseMonitor& m, double amplitude) {
  return !m.ReadUntil(
               [&](const std::vector<float>& b) {
                 return std::abs(ToneAmplitude(b, 0, kHz) - amplitude) < 0.02 &&
                        std::abs(ToneAmplitude(b, 1, kHz) - amplitude) < 0.02;
               },
               3.0)
              .empty();
}

bool HearsSilence(PulseMonitor& m) {
  return !m.ReadUntil([](const std::vector<float>& b) { return Peak(b) < 1e-3; }, 3.0).empty();
}

}  // namespace

class PlayerDevice : public PlayerTest {
 protected:
  void SetUp() override {
    MV_REQUIRE_PULSE_SERVER();
    sink_ = std::make_unique<PrivateSink>();
    ASSERT_TRUE(sink_->ok()) << sink_->error();
    PlayerTest::SetUp();
    state_.OutputDriver = kDefaultOutputDriver;
  }
  void TearDown() override {
    PlayerTest::TearDown();
    if (TAudioDriver* d = CurrentAudioDriver()) d->Shutdown();
    sink_.reset();
  }
  std::unique_ptr<PrivateSink> sink_;
};

TEST_F(PlayerDevice, OpenedFileIsHeardPauseSilencesItPlayResumesIt) {
  PulseMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  Start();
  ASSERT_NE(CurrentAudioDriver(), nullptr) << "the PulseAudio server runs but the output did not start";
  ASSERT_EQ(PrivateSink::MoveStreams(getpid(), sink_->name()), 1);

  answer_ = ToneWav(dir_.File("tone.wav"), 30.0);
  Click(App().myload);
  ASSERT_NE(state_.CurrentChannel, nullptr);
  EXPECT_TRUE(Hears(monitor, kAmplitude)) << "playing after Open";

  Click(App().myplay);
  ASSERT_EQ(App().myplay->Text(), "Play");
  EXPECT_TRUE(HearsSilence(monitor)) << "paused";

  Click(App().myplay);
  ASSERT_EQ(App().myplay->Text(), "Pause");
  EXPECT_TRUE(Hears(monitor, kAmplitude)) << "resumed";

  Emit(GadgetAction, state_.VolumeSlider, 10);
  EXPECT_TRUE(Hears(monitor, kAmplitude * 10.0 / 19.0)) << "volume slider at 10";
}

// The desktop's media keys reach the window through its service on the session bus (each test
// runs on a private one): PlayPause silences what plays and brings it back.
TEST_F(PlayerDevice, PlayPauseFromTheBusSilencesItAndBringsItBack) {
  MprisClient client;
  ASSERT_TRUE(client.Connected()) << "no session bus: run the test under dbus-run-session";
  PulseMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  Start();
  ASSERT_NE(CurrentAudioDriver(), nullptr) << "the PulseAudio server runs but the output did not start";
  ASSERT_EQ(PrivateSink::MoveStreams(getpid(), sink_->name()), 1);
  ASSERT_EQ(App().OpenAudio(ToneWav(dir_.File("tone.wav"), 30.0), 0), 0);
  EXPECT_TRUE(Hears(monitor, kAmplitude)) << "playing";

  ASSERT_EQ(client.Call(kPlayerInterface, "PlayPause").type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(App().myplay->Text(), "Play");
  EXPECT_TRUE(HearsSilence(monitor)) << "paused from the bus";

  ASSERT_EQ(client.Call(kPlayerInterface, "PlayPause").type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(Hears(monitor, kAmplitude)) << "resumed from the bus";
}

// The close box ends the process at once with exit code 0, without a sanitizer report or an
// error, while a file plays; with a server, nothing louder than the file is heard afterwards.
TEST(PlayerClose, EndsTheProcessWithZeroWhilePlaying) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string wav = ToneWav(dir.File("tone.wav"), 30.0);
  std::unique_ptr<PrivateSink> sink;
  std::unique_ptr<PulseMonitor> monitor;
  // The death test's child runs this body again from the start: it finds the parent's sink
  // named in MV_TEST_SINK and makes none of its own.
  if (PulseMonitor::SkipReason().empty() && !std::getenv("MV_TEST_SINK")) {
    sink = std::make_unique<PrivateSink>();
    ASSERT_TRUE(sink->ok()) << sink->error();
    monitor = std::make_unique<PulseMonitor>();
    ASSERT_TRUE(monitor->ok()) << monitor->error();
  }
  // Records on a thread of its own while the child runs, 0.1 s at a time, until told to stop.
  std::vector<std::vector<float>> blocks;
  std::atomic<bool> stop{false};
  std::thread recorder;
  if (monitor) {
    recorder = std::thread([&] {
      while (!stop.load()) {
        std::vector<float> b = monitor->Read(4410);
        if (b.empty()) return;
        blocks.push_back(std::move(b));
      }
    });
  }

  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) std::abort();
        AppState state;
        StartPlayer(state);
        if (const char* sinkName = std::getenv("MV_TEST_SINK")) {
          if (PrivateSink::MoveStreams(getpid(), sinkName) != 1) std::abort();
        }
        state.App->OpenAudio(wav, 0);
        if (!state.CurrentChannel || state.CurrentChannel->Playing() != 1) {
          std::fputs("not playing\n", stderr);
          std::abort();
        }
        usleep(800 * 1000);  // longer than the server's buffer, so the tone is heard
        state.MainWindow->NativeWidget()->close();
        std::fputs("still running after the close\n", stderr);
        std::abort();
      },
      testing::ExitedWithCode(0),
      testing::AllOf(testing::Not(testing::HasSubstr("still running")), testing::Not(testing::HasSubstr("Sanitizer")),
                     testing::Not(testing::HasSubstr("runtime error")), testing::Not(testing::HasSubstr("not playing"))));

  if (!monitor) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop = true;
  recorder.join();
  ASSERT_TRUE(monitor->ok()) << monitor->error();
  // The tone while the child played, then silence once it ended; never anything louder than
  // the tone.
  bool heard = false;
  bool silentAfter = false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_LE(Peak(blocks[i]), kAmplitude + 0.02) << "block " << i;
    if (!heard) {
      heard = std::abs(ToneAmplitude(blocks[i], 0, kHz) - kAmplitude) < 0.02;
    } else if (Peak(blocks[i]) < 1e-3) {
      silentAfter = true;
    }
  }
  EXPECT_TRUE(heard);
  EXPECT_TRUE(silentAfter);
}

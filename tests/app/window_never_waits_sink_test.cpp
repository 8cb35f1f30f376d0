// The window's thread never waits: a move of the volume or the pan slider is heard within
// 60 ms, and a key pressed right after a click on WEB is heard within 300 ms. Measured on the
// recording of a private null sink made the server's default (so that the reference click,
// which ties the recording to the clock, and the player land on it), with the start-up's real
// pauses.
#include <gtest/gtest.h>

#include <Qt>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "app/player.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "platform/audio_functions.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_window.h"
#include "platform/t_audio_driver.h"
#include "player_fixture.h"
#include "private_sink.h"
#include "support/monitor_recorder.h"
#include "support/pulse_monitor.h"
#include "support/wav_writer.h"

namespace {

using Clock = MonitorRecorder::Clock;
constexpr float kLevel = 0.25f;  // the file: every sample at this value, both channels
constexpr int kAttempts = 3;     // a busy machine may miss a bound once by a scheduling delay

void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

struct Heard {
  std::string error;
  double volumeMs = 0, panMs = 0, keyAfterWebMs = 0;
  bool Good() const { return error.empty() && volumeMs <= 60 && panMs <= 60 && keyAfterWebMs <= 300; }
};

class WindowNeverWaits : public PlayerTest {
 protected:
  void SetUp() override {
    MV_REQUIRE_PULSE_SERVER();
    sink_ = std::make_unique<PrivateSink>();
    ASSERT_TRUE(sink_->ok()) << sink_->error();
    ASSERT_TRUE(sink_->MakeDefault());
    PlayerTest::SetUp();
    state_.OutputDriver = kDefaultOutputDriver;
    state_.Sleep = &PauseProcessing;  // as the program has it: nothing recorded, nothing skipped
  }
  void TearDown() override {
    PlayerTest::TearDown();
    if (TAudioDriver* d = CurrentAudioDriver()) d->Shutdown();
    sink_.reset();
  }

  // One run: the file plays, then the volume goes to 5, the pan fully left, WEB is clicked and
  // Space pauses; each is found in the recording and timed against its call.
  Heard MeasureOnce(const std::string& wav) {
    Heard h;
    App().MoveSlider(state_.VolumeSlider, 19);
    App().MoveSlider(App().mypan, 0);
    MonitorRecorder recorder;
    Wait(0.1);
    recorder.PlayReferenceClick();
    Wait(0.1);
    if (App().OpenAudio(wav, 0) != 0) return {"cannot open the file"};
    Wait(0.5);
    const Clock::time_point volumeAt = Clock::now();
    App().MoveSlider(state_.VolumeSlider, 5);
    Wait(0.4);
    const Clock::time_point panAt = Clock::now();
    App().MoveSlider(App().mypan, -9);
    Wait(0.4);
    // The click and the key come one right after the other, as a user's would: the time runs
    // from the click (a window held up by WEB would take the key only afterwards).
    const Clock::time_point webAt = Clock::now();
    Click(App().myabout);
    PressKey(state_.MainWindow.get(), Qt::Key_Space);
    Wait(0.5);
    const std::vector<float>& rec = recorder.Finish();
    if (!recorder.ok()) return {recorder.error()};
    if (recorder.ClickFrame() < 0) return {"the reference click was not heard"};
    const auto frames = static_cast<int64_t>(rec.size() / 2);
    // The first frame from `from` on where `test` holds for 32 frames in a row.
    const auto find = [&](int64_t from, auto test) -> int64_t {
      for (int64_t f = std::max<int64_t>(from, 0); f + 32 < frames; ++f) {
        bool all = true;
        for (int64_t k = 0; k < 32 && all; ++k) all = test(rec[2 * (f + k)], rec[2 * (f + k) + 1]);
        if (all) return f;
      }
      return -1;
    };
    const int64_t playing = find(recorder.ClickFrame() + 100, [](float l, float r) {
      return std::abs(l - kLevel) < 0.01f && std::abs(r - kLevel) < 0.01f;
    });
    if (playing < 0) return {"the file was not heard"};
    const float softer = kLevel * 5.0f / 19.0f;
    const int64_t volume =
        find(playing, [&](float l, float r) { return std::abs(l - softer) < 0.01f && std::abs(r - softer) < 0.01f; });
    const int64_t pan =
        find(volume, [&](float l, float r) { return std::abs(l - softer) < 0.01f && std::abs(r) < 0.002f; });
    const int64_t paused = find(pan, [](float l, float r) { return std::abs(l) < 0.002f && std::abs(r) < 0.002f; });
    if (volume < 0 || pan < 0 || paused < 0) return {"the volume, the pan or the pause was not heard"};
    h.volumeMs = recorder.MsAfter(volumeAt, volume);
    h.panMs = recorder.MsAfter(panAt, pan);
    h.keyAfterWebMs = recorder.MsAfter(webAt, paused);
    if (App().myplay->Text() != "Play") h.error = "Space after WEB did not pause";
    return h;
  }

  std::unique_ptr<PrivateSink> sink_;
};

TEST_F(WindowNeverWaits, VolumeAndPanAreHeardAtOnceAndKeysWorkRightAfterWeb) {
  Start();
  ASSERT_NE(CurrentAudioDriver(), nullptr) << "the output did not start";
  std::vector<int16_t> pcm(2 * 10 * 44100, static_cast<int16_t>(kLevel * 32768));
  const std::string wav = dir_.File("level.wav");
  ASSERT_TRUE(WriteFile(wav, MakeWav(WavLayout{}, Pcm16(pcm))));
  Heard h;
  for (int i = 0; i < kAttempts && !(i > 0 && h.Good()); ++i) {
    if (state_.CurrentChannel) state_.CurrentChannel->Stop();
    h = MeasureOnce(wav);
  }
  ASSERT_EQ(h.error, "");
  EXPECT_LE(h.volumeMs, 60.0) << "from the volume slider's move until it was heard";
  EXPECT_LE(h.panMs, 60.0) << "from the pan slider's move until it was heard";
  EXPECT_LE(h.keyAfterWebMs, 300.0) << "from a click on WEB, and Space right after it, until the pause was heard";
}

}  // namespace

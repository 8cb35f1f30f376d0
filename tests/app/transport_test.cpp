// The transport handlers, the three sliders, the tick handler and OpenAudio, driven by real
// clicks and key presses and by the events the platform emits; their effect is checked on the
// engine channel and in what the engine mixes.
#include <QTest>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/level_display.h"
#include "engine/frontend/channel_functions.h"
#include "platform/event_hooks.h"
#include "platform/gui/file_requester.h"
#include "platform/gui/gui_canvas.h"
#include "platform/gui/gui_scroll_panel.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_level_bar.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_timer.h"
#include "platform/gui/gui_window.h"
#include "engine/mix/mv_channel.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/playlist_kinds.h"
#include "player_fixture.h"
#include "app/status_captions.h"
#include "support/module_writer.h"
#include "support/wav_writer.h"

namespace {

// Mean of one channel over the second half of a mixed block (past the resampler's start).
double Level(const std::vector<float>& mix, int channel) {
  const size_t frames = mix.size() / 2;
  double sum = 0.0;
  for (size_t i = frames / 2; i < frames; ++i) sum += mix[2 * i + channel];
  return sum / static_cast<double>(frames - frames / 2);
}

const std::string kSpaces(106, ' ');

}  // namespace

class Transport : public PlayerTest {
 protected:
  // Starts the window and opens a 2-second constant WAV through "Open".
  void StartAndOpen(int64_t frames = 88200) {
    Start();
    answer_ = ConstantWav("tone.wav", frames);
    Click(App().myload);
    ASSERT_NE(state_.CurrentChannel, nullptr);
    sleeps_.clear();
  }
  IMvChannel& Engine() { return *state_.CurrentChannel->_channel; }
};

TEST_F(Transport, OpenShowsTheDialogAndPlaysTheChosenFile) {
  Start();
  answer_ = ConstantWav("first take.wav", 1000 * 512 + 17);
  Click(App().myload);
  EXPECT_EQ(filters_, (std::vector<std::string>{WithPlaylistFilter(MusicFileFilter(1, 1))}));
  EXPECT_EQ(sleeps_, (std::vector<int>{550, 350})) << "only the start-up pauses; Open never waits";
  EXPECT_EQ(App().myload->Text(), "Open");
  ASSERT_NE(state_.CurrentChannel, nullptr);
  EXPECT_EQ(state_.CurrentFile, answer_);
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - first take");
  EXPECT_EQ(App().myplay->Text(), "Pause");
  EXPECT_TRUE(state_.Transport.Playing());
  EXPECT_EQ(state_.CurrentChannel->Playing(), 1);
  EXPECT_EQ(App().myslider->Minimum(), 0);
  EXPECT_EQ(App().myslider->Maximum(), 1000);
  EXPECT_TRUE(App().myslider->Enabled());
  EXPECT_EQ(GetChannelLoopMode(state_.CurrentChannel), 0);
  EXPECT_NEAR(Level(Mix(4096), 0), 0.5, 0.01);

  // A second file replaces the first, which stops.
  TMvChannelPtr first = state_.CurrentChannel;
  answer_ = ConstantWav("second.wav", 511);
  Click(App().myload);
  EXPECT_NE(state_.CurrentChannel, first);
  EXPECT_EQ(first->Playing(), 0);
  EXPECT_EQ(App().myslider->Maximum(), 0);  // 511 frames make no whole block
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - second");
}

TEST_F(Transport, CancellingTheDialogLeavesThePlayerStopped) {
  StartAndOpen();
  answer_ = "";
  Click(App().myload);
  EXPECT_EQ(state_.CurrentChannel->Playing(), 0);
  EXPECT_EQ(App().myplay->Text(), "Play");
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - tone");
  EXPECT_EQ(Level(Mix(4096), 0), 0.0);
}

// A file that cannot be played, offered by each way in after a good one: the good one keeps
// its title, channel, file name and state; the status bar says why.
TEST_F(Transport, ABadFileAfterAGoodOneChangesNothingButTheStatusBar) {
  std::filesystem::create_directory(dir_.path() / "folder.ogg");
  const struct {
    const char* name;
    std::string path;
    std::string status;
  } files[] = {
      {"Missing", dir_.File("missing.wav"), "Cannot play \"missing.wav\": No such file or directory"},
      {"Folder", dir_.File("folder.ogg"), "Cannot play \"folder.ogg\": no playable file in it"},  // empty
      {"Junk", JunkFile("junk.wav"), "Cannot play \"junk.wav\": " + MvLoader::NotRecognised()},
      {"Damaged", dir_.File("mute.wav"), "Cannot play \"mute.wav\": WAV: 0 channels"},
  };
  WavLayout noChannels;
  noChannels.channels = 0;
  ASSERT_TRUE(WriteFile(files[3].path, MakeWav(noChannels, std::vector<uint8_t>(400, 0))));
  enum Way { kOpenAudio, kPreset, kOpenDialog };
  StartAndOpen();
  const TMvChannelPtr good = state_.CurrentChannel;
  const std::string goodFile = state_.CurrentFile;
  for (Way way : {kOpenAudio, kPreset, kOpenDialog}) {
    for (const auto& f : files) {
      SCOPED_TRACE(std::string(f.name) + " way " + std::to_string(way));
      switch (way) {
        case kOpenAudio:
          // A folder is read on a thread of its own: what it holds is said once it is read.
          EXPECT_EQ(App().OpenAudio(f.path, 0), std::string(f.name) == "Folder" ? 0 : -1);
          break;
        case kPreset:
          state_.PresetList[3] = f.path;
          ClickCheckBox(App().cb[3]);
          ASSERT_TRUE(SettleQueue());
          EXPECT_FALSE(App().cb[3]->Selected());
          EXPECT_FALSE(state_.Transport.stato);
          break;
        case kOpenDialog:
          answer_ = f.path;
          Click(App().myload);  // "Open" stops the file in hand before its dialog, as ever
          break;
      }
      ASSERT_TRUE(SettleQueue());
      EXPECT_EQ(state_.CurrentChannel, good);
      EXPECT_EQ(state_.CurrentFile, goodFile);
      EXPECT_EQ(state_.MainWindow->Text(), "MV Player - tone");
      EXPECT_EQ(state_.MainWindow->StatusText(), f.status);
      const bool plays = way != kOpenDialog;
      EXPECT_EQ(good->Playing(), plays ? 1 : 0);
      EXPECT_EQ(state_.Transport.Playing(), plays);
      EXPECT_EQ(App().myplay->Text(), plays ? "Pause" : "Play");
      for (GuiButton* b : App().cb) EXPECT_TRUE(b->Enabled());
      if (!plays) Click(App().myplay);  // the good file resumes where "Open" stopped it
      ASSERT_EQ(good->Playing(), 1);
    }
  }
  // The message stays to be read: the next time lines do not write over it (status_bar_test
  // has the rest of its life).
  QuietTimer();
  state_.StatusTicks = 0;
  Ticks(2 * 141);
  EXPECT_EQ(state_.MainWindow->StatusText(), files[3].status);
}

TEST_F(Transport, PlayAndPause) {
  StartAndOpen();
  GuiButton* play = App().myplay;
  Click(play);
  EXPECT_EQ(state_.Transport.State, PlayState::kPaused);
  EXPECT_EQ(play->Text(), "Play");
  EXPECT_FALSE(App().myload->Enabled());  // no "Open" while paused by the user
  EXPECT_EQ(state_.CurrentChannel->Playing(), 0);
  EXPECT_TRUE(sleeps_.empty()) << "the window's thread never waits";
  EXPECT_EQ(Level(Mix(4096), 0), 0.0);

  // Paused: the slider and the status line stay as they are; the meters fall to zero, since
  // nothing is heard.
  QuietTimer();
  const std::string status = state_.MainWindow->StatusText();
  const int slider = App().myslider->Value();
  state_.StatusTicks = 0;
  state_.TickCount = 0;
  Ticks(200);
  EXPECT_EQ(state_.StatusTicks, 0);
  EXPECT_EQ(state_.MainWindow->StatusText(), status);
  EXPECT_EQ(App().myslider->Value(), slider);
  EXPECT_EQ(state_.LeftMeter->Value(), 0.0);
  EXPECT_EQ(state_.RightMeter->Value(), 0.0);
  EXPECT_EQ(state_.Levels->LevelLeft(), 0.0);

  Click(play);
  EXPECT_EQ(state_.Transport.State, PlayState::kPlaying);
  EXPECT_EQ(play->Text(), "Pause");
  EXPECT_TRUE(App().myload->Enabled());
  EXPECT_EQ(state_.CurrentChannel->Playing(), 1);
  EXPECT_NEAR(Level(Mix(4096), 0), 0.5, 0.01);
}

TEST_F(Transport, LoopSwitchesTheChannelsLoopFlag) {
  StartAndOpen(2048);
  GuiButton* loop = App().mylop;
  Click(loop);
  EXPECT_EQ(loop->Text(), ">Loop<");
  EXPECT_TRUE(state_.Transport.LoopMode);
  EXPECT_EQ(GetChannelLoopMode(state_.CurrentChannel), 1);
  EXPECT_TRUE(sleeps_.empty()) << "the window's thread never waits";
  // Looping, the 2048-frame file plays on past its end.
  Mix(8192);
  EXPECT_EQ(state_.CurrentChannel->Playing(), 1);

  // Files opened now loop from the start.
  answer_ = ConstantWav("next.wav", 2048);
  Click(App().myload);
  EXPECT_EQ(GetChannelLoopMode(state_.CurrentChannel), 1);

  Click(loop);
  EXPECT_EQ(loop->Text(), "Loop");
  EXPECT_FALSE(state_.Transport.LoopMode);
  EXPECT_EQ(GetChannelLoopMode(state_.CurrentChannel), 0);
  Mix(8192);
  EXPECT_EQ(state_.CurrentChannel->Playing(), 0);
}

TEST_F(Transport, LoopSlowAndFastWithoutAFileChangeStateAndLookTogether) {
  Start();
  Click(App().mylop);
  EXPECT_TRUE(App().mylop->Selected());
  EXPECT_TRUE(state_.Transport.LoopMode);
  EXPECT_EQ(App().mylop->Text(), ">Loop<");
  Click(App().mydivdue);
  EXPECT_TRUE(App().mydivdue->Selected());
  EXPECT_EQ(state_.Transport.Speed, PlaySpeed::kSlow);
  EXPECT_FALSE(App().myperdue->Enabled());  // Fast cannot be engaged as well
  Click(App().myperdue);
  EXPECT_FALSE(App().myperdue->Selected());
  EXPECT_EQ(state_.Transport.Speed, PlaySpeed::kSlow);
  // Released again, each goes back together with its look.
  Click(App().mydivdue);
  EXPECT_FALSE(App().mydivdue->Selected());
  EXPECT_EQ(state_.Transport.Speed, PlaySpeed::kNormal);
  EXPECT_TRUE(App().myperdue->Enabled());
  Click(App().myperdue);
  EXPECT_TRUE(App().myperdue->Selected());
  EXPECT_EQ(state_.Transport.Speed, PlaySpeed::kFast);
  EXPECT_FALSE(App().mydivdue->Enabled());
  // Play has nothing to play, and the sliders say nothing.
  Click(App().myplay);
  EXPECT_EQ(App().myplay->Text(), "Play");
  EXPECT_FALSE(state_.Transport.Playing());
  const std::string status = state_.MainWindow->StatusText();
  Emit(GadgetAction, state_.VolumeSlider, 3);
  Emit(GadgetAction, App().mypan, 3);
  Emit(GadgetAction, App().myslider, 3);
  EXPECT_EQ(state_.MainWindow->StatusText(), status);
  // The file opened now loops, fast.
  answer_ = ConstantWav("fast.wav", 2048);
  Click(App().myload);
  EXPECT_EQ(GetChannelLoopMode(state_.CurrentChannel), 1);
  EXPECT_EQ(Engine().rate.load(), 1.1f);
}

TEST_F(Transport, SlowAndFastExcludeEachOther) {
  struct Case {
    const char* name;
    GuiButton* TApp::*button;
    GuiButton* TApp::*other;
    PlaySpeed speed;
    float rate;
    const char* text;
  } cases[] = {
      {"Slow", &TApp::mydivdue, &TApp::myperdue, PlaySpeed::kSlow, 0.9f, "Slow"},
      {"Fast", &TApp::myperdue, &TApp::mydivdue, PlaySpeed::kFast, 1.1f, "Fast"},
  };
  StartAndOpen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuiButton* button = App().*c.button;
    GuiButton* other = App().*c.other;
    sleeps_.clear();
    Click(button);
    EXPECT_EQ(state_.Transport.Speed, c.speed);
    EXPECT_EQ(Engine().rate.load(), c.rate);
    EXPECT_TRUE(button->Selected());
    EXPECT_EQ(button->Text(), c.text);
    EXPECT_FALSE(other->Enabled());
    // The other one cannot be clicked meanwhile.
    Click(other);
    EXPECT_EQ(Engine().rate.load(), c.rate);
    EXPECT_FALSE(other->Selected());
    EXPECT_TRUE(sleeps_.empty()) << "the window's thread never waits";

    Click(button);
    EXPECT_EQ(state_.Transport.Speed, PlaySpeed::kNormal);
    EXPECT_EQ(Engine().rate.load(), 1.0f);
    EXPECT_FALSE(button->Selected());
    EXPECT_TRUE(button->Enabled());
    EXPECT_TRUE(other->Enabled());
  }
}

// Each way a file is opened: the new channel plays at the volume, pan, rate and loop mode the
// controls show, whatever the previous channel had.
TEST_F(Transport, ANewFileTakesTheControlsAsTheyStand) {
  StartAndOpen();
  Click(App().mydivdue);
  Click(App().mylop);
  for (auto [slider, value] : {std::pair{state_.VolumeSlider, 10}, std::pair{App().mypan, -9}}) {
    slider->SetValue(value);  // where the user moved it, and the event that move reports
    Emit(GadgetAction, slider, value);
  }
  state_.PresetList[0] = ConstantWav("preset.wav", 88200);
  for (const char* way : {"Open", "preset", "OpenAudio"}) {
    SCOPED_TRACE(way);
    const std::string file = ConstantWav(std::string("next ") + way + ".wav", 88200);
    if (std::string(way) == "Open") {
      answer_ = file;
      Click(App().myload);
    } else if (std::string(way) == "preset") {
      ClickCheckBox(App().cb[0]);
    } else {
      App().OpenAudio(file, 0);
    }
    ASSERT_EQ(state_.CurrentChannel->Playing(), 1);
    EXPECT_EQ(Engine().rate.load(), 0.9f);
    EXPECT_EQ(Engine().volume.load(), static_cast<float>(10 / 19.0));
    EXPECT_EQ(GetChannelLoopMode(state_.CurrentChannel), 1);
    const std::vector<float> mix = Mix(4096);
    EXPECT_NEAR(Level(mix, 0), 0.5 * 10 / 19.0, 0.01);
    EXPECT_NEAR(Level(mix, 1), 0.0, 0.01);
    EXPECT_TRUE(App().mydivdue->Selected());
    EXPECT_FALSE(App().myperdue->Enabled());
  }
  // Slow released: rate 1.0 and Fast free again.
  Click(App().mydivdue);
  EXPECT_EQ(Engine().rate.load(), 1.0f);
  EXPECT_TRUE(App().myperdue->Enabled());
}

TEST_F(Transport, PositionSliderSeeks) {
  StartAndOpen(20 * 44100);
  // A real key press: Right is the window's key for 5 s on (a page of the slider), also while
  // the slider has the focus.
  PressKey(App().myslider, Qt::Key_Right);
  const int page = App().myslider->PageStep();
  EXPECT_EQ(state_.MainWindow->StatusText(), "In progress: " + std::to_string(page * 512));
  EXPECT_EQ(GetChannelPosition(state_.CurrentChannel, kUnitFrames), page * 512);
  EXPECT_TRUE(sleeps_.empty()) << "the window's thread never waits";

  Emit(GadgetAction, App().myslider, 100);
  EXPECT_EQ(state_.MainWindow->StatusText(), "In progress: 51200");
  EXPECT_EQ(GetChannelPosition(state_.CurrentChannel, kUnitFrames), 51200);
  // Playing on from there, the next tick puts the slider where the channel is.
  Mix(1024 + 7);
  Ticks(1);
  EXPECT_EQ(App().myslider->Value(), GetChannelPosition(state_.CurrentChannel, kUnitFrames) / 512);
  EXPECT_EQ(App().myslider->Value(), 102);
}

TEST_F(Transport, VolumeSliderTextAndEffect) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{19, "Main : 100"}, {10, "Main : 52"}, {1, "Main : 5"}, {0, "Main : 0"}};
  StartAndOpen();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    sleeps_.clear();
    Emit(GadgetAction, state_.VolumeSlider, c.value);
    EXPECT_EQ(state_.MainWindow->StatusText(), c.text);
    EXPECT_TRUE(sleeps_.empty()) << "the window's thread never waits";
    EXPECT_DOUBLE_EQ(state_.VolumeValue, c.value / 19.0);
    EXPECT_EQ(Engine().volume.load(), static_cast<float>(c.value / 19.0));
    EXPECT_NEAR(Level(Mix(4096), 0), 0.5 * c.value / 19.0, 0.01);
  }
  // A real key press: Down, the window's key for the volume, from 19 down to 18.
  Emit(GadgetAction, state_.VolumeSlider, 19);
  PressKey(state_.VolumeSlider, Qt::Key_Down);
  EXPECT_EQ(state_.MainWindow->StatusText(), "Main : 94");
}

TEST_F(Transport, PanSliderTextAndEffect) {
  const struct {
    int value;
    const char* text;
    double left, right;  // gains of the centred signal
  } cases[] = {{-9, "Pan : -100", 1.0, 0.0}, {9, "Pan : 100", 0.0, 1.0}, {1, "Pan : 11", 8.0 / 9.0, 1.0},
               {-1, "Pan : -11", 1.0, 8.0 / 9.0}, {0, "Pan : 0", 1.0, 1.0}};
  StartAndOpen();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    sleeps_.clear();
    Emit(GadgetAction, App().mypan, c.value);
    EXPECT_EQ(state_.MainWindow->StatusText(), c.text);
    EXPECT_TRUE(sleeps_.empty()) << "the window's thread never waits";
    const std::vector<float> mix = Mix(4096);
    EXPECT_NEAR(Level(mix, 0), 0.5 * c.left, 0.01);
    EXPECT_NEAR(Level(mix, 1), 0.5 * c.right, 0.01);
  }
  // The arrows are the window's keys; the pan slider, when it has the focus, keeps its own Home
  // and End (without it they move the position).
  App().mypan->Activate();
  PressKey(App().mypan, Qt::Key_Home);
  EXPECT_EQ(state_.MainWindow->StatusText(), "Pan : -100");
}

TEST_F(Transport, TimeLineEvery141stTick) {
  StartAndOpen(3 * 44100 + 100);
  QuietTimer();
  state_.StatusTicks = 0;
  state_.TickCount = 0;
  const std::string before = state_.MainWindow->StatusText();
  Ticks(140);
  EXPECT_EQ(state_.MainWindow->StatusText(), before);
  Ticks(1);
  EXPECT_EQ(state_.MainWindow->StatusText(),
            " Time : 00:00:03 - Elapsed Time : 00:00:00" + kSpaces + HostLower());
  EXPECT_EQ(state_.StatusTicks, 0);
  // Every third tick asks the level display, which resets the count.
  EXPECT_EQ(state_.TickCount, 141 % 3);

  Mix(44100 + 1);
  Ticks(141);
  EXPECT_EQ(state_.MainWindow->StatusText(),
            " Time : 00:00:03 - Elapsed Time : 00:00:01" + kSpaces + HostLower());

  // At the end of the file the next tick sets "Play" and the line shows the whole file as
  // elapsed; there it stays.
  Mix(3 * 44100);
  ASSERT_EQ(state_.CurrentChannel->Playing(), 0);
  Ticks(1);
  EXPECT_EQ(state_.Transport.State, PlayState::kEnded);
  EXPECT_EQ(App().myplay->Text(), "Play");
  const std::string last = " Time : 00:00:03 - Elapsed Time : 00:00:03" + kSpaces + HostLower();
  EXPECT_EQ(state_.MainWindow->StatusText(), last);
  Ticks(300);
  EXPECT_EQ(state_.MainWindow->StatusText(), last);
  EXPECT_EQ(state_.Transport.State, PlayState::kEnded);
}

TEST_F(Transport, TimeLineWithNothingLoaded) {
  Start();
  QuietTimer();
  state_.StatusTicks = 0;
  state_.TickCount = 0;
  Ticks(141);
  EXPECT_EQ(state_.MainWindow->StatusText(), " Time :  - Elapsed Time : " + kSpaces + HostLower());
  EXPECT_EQ(state_.TickCount, 141);  // no level display without a channel
  // Ticks from another source count but move nothing.
  Emit(TimerTick, App().myload);
  EXPECT_EQ(state_.TickCount, 142);
}

TEST_F(Transport, RealTimerTicksReachTheHandler) {
  Start();
  state_.TickCount = 0;
  const int64_t before = App().Timer->Ticks();
  while (App().Timer->Ticks() < before + 5) QTest::qWait(5);
  EXPECT_GE(state_.TickCount, 5);
}

// Whatever came before (paused by the user, an ended file), a file opened now plays with the
// slider, the history and the time line moving, and "Open" usable.
TEST_F(Transport, ANewlyOpenedFileAlwaysPlaysWithALiveDisplay) {
  StartAndOpen();
  QuietTimer();
  state_.PresetList[2] = ConstantWav("preset.wav", 5 * 44100);
  for (const char* way : {"preset", "OpenAudio"}) {
    SCOPED_TRACE(way);
    Click(App().myplay);  // paused by the user
    ASSERT_EQ(state_.Transport.State, PlayState::kPaused);
    ASSERT_FALSE(App().myload->Enabled());
    if (std::string(way) == "preset") {
      ClickCheckBox(App().cb[2]);
    } else {
      App().OpenAudio(ConstantWav("direct.wav", 5 * 44100), 0);
    }
    EXPECT_NE(state_.Transport.State, PlayState::kPaused);
    EXPECT_TRUE(state_.Transport.Playing());
    EXPECT_EQ(App().myplay->Text(), "Pause");
    EXPECT_TRUE(App().myload->Enabled());
    ASSERT_EQ(state_.CurrentChannel->Playing(), 1);

    Mix(44100 + 7);
    const double x0 = state_.Levels->HistoryX();
    state_.StatusTicks = 0;
    Ticks(141);
    EXPECT_GE(state_.Levels->HistoryX(), x0 + 8);
    EXPECT_EQ(App().myslider->Value(), 44100 / 512);
    EXPECT_EQ(state_.MainWindow->StatusText(), " Time : 00:00:05 - Elapsed Time : 00:00:01" + kSpaces + HostLower());
  }
}

// After every step, the Play/Pause button reads "Pause" exactly while the channel plays.
TEST_F(Transport, PlayPauseTextAlwaysMatchesTheChannel) {
  Start();
  QuietTimer();
  state_.PresetList[0] = ConstantWav("preset.wav", 88200);
  const std::string shortFile = ConstantWav("short.wav", 3000);
  const struct {
    const char* name;
    std::function<void()> run;
  } steps[] = {
      {"idle", [] {}},
      {"open", [&] { answer_ = ConstantWav("a.wav", 88200); Click(App().myload); }},
      {"pause", [&] { Click(App().myplay); }},
      {"preset while paused", [&] { ClickCheckBox(App().cb[0]); }},
      {"preset clicked again", [&] { ClickCheckBox(App().cb[0]); }},
      {"play after the preset stopped", [&] { Click(App().myplay); }},
      {"open, cancelled", [&] { answer_ = ""; Click(App().myload); }},
      {"play after that", [&] { Click(App().myplay); }},
      {"a bad file", [&] { App().OpenAudio(JunkFile("junk.wav"), 0); }},
      {"a short file", [&] { App().OpenAudio(shortFile, 0); }},
      {"its end, and a tick", [&] { Mix(8192); Ticks(1); }},
      {"play after the end", [&] { Click(App().myplay); }},
      {"its end, no tick yet", [&] { Mix(8192); }},
      {"pause pressed then", [&] { Click(App().myplay); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    const bool plays = state_.CurrentChannel && state_.CurrentChannel->Playing() == 1;
    // Without a tick the end is not yet shown; everything the user did is.
    if (std::string(step.name) == "its end, no tick yet") continue;
    EXPECT_EQ(App().myplay->Text(), plays ? "Pause" : "Play");
    EXPECT_EQ(state_.Transport.Playing(), plays);
  }
}

// While the user holds the position slider's handle, ticks leave it where the user has it and
// nothing seeks; the seek comes on release. A click on the track moves about five seconds.
TEST_F(Transport, PositionSliderDoesNotFightTheUser) {
  StartAndOpen(60 * 44100);
  QuietTimer();
  auto* slider = static_cast<QSlider*>(App().myslider->NativeWidget());
  EXPECT_EQ(App().myslider->PageStep(), 431);  // 5 s of 44.1 kHz in blocks of 512 frames
  // At value 0 the handle sits at the track's left end.
  ASSERT_EQ(slider->value(), 0);
  const QPoint handle(4, slider->height() / 2);
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle);
  ASSERT_TRUE(App().myslider->Dragging());
  QTest::mouseMove(slider, handle + QPoint(slider->width() / 2, 0));
  const int held = slider->sliderPosition();
  ASSERT_GT(held, 100);
  for (int i = 0; i < 5; ++i) {
    Mix(2048);
    Ticks(3);
    ASSERT_EQ(slider->sliderPosition(), held) << i;
  }
  // Played on from the start (with the resampler's read-ahead), no seek.
  EXPECT_LT(GetChannelPosition(state_.CurrentChannel, kUnitFrames), 5 * 2048 + 1024);
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle + QPoint(slider->width() / 2, 0));
  EXPECT_FALSE(App().myslider->Dragging());
  EXPECT_EQ(App().myslider->Value(), held);
  EXPECT_EQ(GetChannelPosition(state_.CurrentChannel, kUnitFrames), int64_t{held} * 512);
  EXPECT_EQ(state_.MainWindow->StatusText(), "In progress: " + std::to_string(int64_t{held} * 512));

  // A click on the track right of the handle: one page on, and the channel goes there.
  Ticks(3);
  const int before = App().myslider->Value();
  QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 3, slider->height() / 2));
  EXPECT_EQ(App().myslider->Value(), before + 431);
  EXPECT_NEAR(static_cast<double>(GetChannelPosition(state_.CurrentChannel, kUnitFrames)) - before * 512.0,
              5 * 44100, 512);
}

// Files that have ended (a WAV, whose decoder rewinds by itself at the end, and a module, whose
// does not): Play starts them again from the start, with the display moving.
TEST_F(Transport, PlayAfterTheEndPlaysTheFileAgain) {
  const std::string wav = ConstantWav("short.wav", 4410);
  const std::string mod = dir_.File("short.mod");
  ASSERT_TRUE(WriteFile(mod, MakeMod(SimpleSong(1, 16, 1, 250))));  // 16 rows of 10 ms
  for (const std::string& file : {wav, mod}) {
    for (bool tickSawTheEnd : {true, false}) {
      SCOPED_TRACE(file + (tickSawTheEnd ? ", after a tick" : ", before any tick"));
      if (!state_.App) Start();
      QuietTimer();
      App().OpenAudio(file, 0);
      Mix(44100);
      ASSERT_EQ(state_.CurrentChannel->Playing(), 0);
      if (tickSawTheEnd) {
        Ticks(1);
      } else {
        Click(App().myplay);  // reads "Pause" still: the click shows the end, and plays nothing
        EXPECT_EQ(state_.CurrentChannel->Playing(), 0);
        EXPECT_NE(state_.Transport.State, PlayState::kPaused);
        EXPECT_TRUE(App().myload->Enabled());
      }
      ASSERT_EQ(App().myplay->Text(), "Play");
      Click(App().myplay);
      EXPECT_EQ(state_.CurrentChannel->Playing(), 1);
      EXPECT_EQ(App().myplay->Text(), "Pause");
      EXPECT_EQ(GetChannelPosition(state_.CurrentChannel, kUnitFrames), 0);
      const std::vector<float> mix = Mix(1024);
      EXPECT_GT(*std::max_element(mix.begin(), mix.end()), 0.05f);
      EXPECT_EQ(state_.CurrentChannel->Playing(), 1);
      const double x0 = state_.Levels->HistoryX();
      Ticks(30);
      EXPECT_GT(state_.Levels->HistoryX(), x0);
      EXPECT_EQ(App().myslider->Value(), 1024 / 512);
    }
  }
}

// A real modal dialog held open for three seconds: the ticks that fell due meanwhile come
// afterwards no more than the timer delivers after any stall, one second's worth.
TEST_F(Transport, NoTickBurstAfterAModalDialog) {
  StartAndOpen(30 * 44100);
  SetFileRequester({});  // the real dialog
  using Clock = std::chrono::steady_clock;
  struct Recorder : TObject {
    const TObject* timer = nullptr;
    std::vector<Clock::time_point> ticks;
  } recorder;
  recorder.timer = App().Timer.get();
  auto hook = [](int, TObject* data, TObject* context) -> TObject* {
    auto* r = static_cast<Recorder*>(context);
    if (auto* e = dynamic_cast<TEvent*>(data); e && e->id == TimerTick && e->source == r->timer)
      r->ticks.push_back(Clock::now());
    return data;
  };
  EventHooks::Add(EmitEventHook, hook, &recorder, -1);
  bool sawDialog = false;
  Clock::time_point closed{};
  QTimer::singleShot(3000, [&] {
    closed = Clock::now();
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      sawDialog = true;
      dialog->reject();
    }
  });
  const double x0 = state_.Levels->HistoryX();
  Click(App().myload);
  const double columnsAtOnce = state_.Levels->HistoryX() - x0;
  QTest::qWait(300);
  EventHooks::Remove(EmitEventHook, hook, &recorder);
  ASSERT_TRUE(sawDialog);
  int burst = 0;
  for (Clock::time_point t : recorder.ticks) burst += t >= closed && t < closed + std::chrono::milliseconds(100);
  // One second's ticks, plus the 14 due in those 100 ms and one wake-up's batch.
  EXPECT_LE(burst, 136 + 14 + 4);
  EXPECT_GT(recorder.ticks.size(), 0u);  // the timer goes on
  EXPECT_LE(columnsAtOnce, (136 + 4) / 15 + 1);
}

// Columns past the viewport's edge and past the canvas's width, driven by the timer's ticks:
// the newest column is drawn and is the rightmost one in view.
TEST_F(Transport, TheHistoryAlwaysShowsItsNewestColumn) {
  StartAndOpen(60 * 44100);
  QuietTimer();
  state_.Levels->SetSource(LevelSource{
      [](float* destination, int frames) {
        for (int i = 0; i < frames; ++i) destination[2 * i] = 1.0f;
      },
      [](const TChannelPtr&, double& left, double& right) { left = right = 0.5; },
  });
  GuiCanvas* canvas = state_.HistoryCanvas;
  GuiScrollPanel* view = state_.HistoryView;
  const int width = canvas->ClientWidth();
  const int border = (canvas->Width() - width) / 2;
  int columns = 0;
  double last = state_.Levels->HistoryX();
  while (columns < width + 700) {
    Ticks(3);
    const double x = state_.Levels->HistoryX();
    if (x == last) continue;
    last = x;
    ++columns;
    const int ix = static_cast<int>(x);
    ASSERT_EQ(canvas->PixelAt(ix, 72), (Rgb{0, 200, 0})) << columns;
    const int shownAt = border + ix - view->ScrollX();
    ASSERT_GE(shownAt, 0) << columns;
    ASSERT_LT(shownAt, view->Width()) << columns;
    if (border + ix >= view->Width()) {
      ASSERT_EQ(shownAt, view->Width() - 1) << columns;
    }
  }
  PollSystem();
  const QImage shot = view->NativeWidget()->grab().toImage();
  const QColor c = shot.pixelColor(view->Width() - 1, border + 72);
  EXPECT_EQ((Rgb{c.red(), c.green(), c.blue()}), (Rgb{0, 200, 0}));
}

TEST(Millisecs2Time, FormatsHoursMinutesSeconds) {
  const TChannelPtr channel = std::make_shared<TMvChannel>();
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},         {999, "00:00:00"},        {1000, "00:00:01"},       {59999, "00:00:59"},
      {61000, "00:01:01"},     {3599999, "00:59:59"},    {3723000, "01:02:03"},    {36000000, "10:00:00"},
      {360000000, "100:00:00"}, {359999000, "99:59:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(TApp::Millisecs2Time(c.ms, channel), c.text) << c.ms;
  EXPECT_EQ(TApp::Millisecs2Time(3723000, nullptr), "");
}

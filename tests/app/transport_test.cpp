// The transport handlers, the three sliders, the tick handler and OpenAudio, driven by real
// clicks and key presses and by the events the platform emits; their effect is checked on the
// engine channel and in what the engine mixes.
#include <QTest>

#include <cmath>
#include <cstdlib>

#include "engine/frontend/channel_functions.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_timer.h"
#include "platform/gui/gui_window.h"
#include "engine/mix/mv_channel.h"
#include "engine/frontend/mv_loader.h"
#include "engine/decoders/mv_music.h"
#include "player_fixture.h"
#include "app/status_captions.h"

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
  EXPECT_EQ(filters_, (std::vector<std::string>{MusicFileFilter(1, 1)}));
  EXPECT_EQ(sleeps_, (std::vector<int>{550, 350, 100}));
  EXPECT_EQ(App().myload->Text(), "Open");
  ASSERT_NE(state_.CurrentChannel, nullptr);
  EXPECT_EQ(state_.CurrentFile, answer_);
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - first take");
  EXPECT_EQ(App().myplay->Text(), "Pause");
  EXPECT_EQ(App().Status, 1);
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

TEST_F(Transport, FailuresOfOpenAudio) {
  StartAndOpen();
  TMvChannelPtr first = state_.CurrentChannel;

  // A path that names no file: only the Play button's text changes; the file plays on.
  App().OpenAudio(dir_.File("missing.wav"), 0);
  EXPECT_EQ(App().myplay->Text(), "Play");
  EXPECT_EQ(App().Status, 1);
  EXPECT_EQ(state_.CurrentChannel, first);
  EXPECT_EQ(first->Playing(), 1);
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - tone");
  EXPECT_EQ(state_.CurrentFile, dir_.File("tone.wav"));
  // A folder is not a file either.
  EXPECT_EQ(App().OpenAudio(dir_.path().string(), 0), 0);
  EXPECT_EQ(first->Playing(), 1);
  // Through "Open", which stops the file first, a missing file leaves the player stopped.
  answer_ = dir_.File("missing.wav");
  Click(App().myload);
  EXPECT_EQ(first->Playing(), 0);
  EXPECT_EQ(state_.CurrentChannel, first);
  first->SetPaused(0);

  // A file that no loader accepts: the previous file has been stopped, the title and
  // CurrentFile name the new one, and the stopped channel stays.
  answer_ = JunkFile("junk.wav");
  Click(App().myload);
  EXPECT_EQ(state_.CurrentChannel, first);
  EXPECT_EQ(first->Playing(), 0);
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - junk");
  EXPECT_EQ(state_.CurrentFile, answer_);
  EXPECT_EQ(App().myplay->Text(), "Play");
  // The status bar says why, as --info does.
  EXPECT_EQ(state_.MainWindow->StatusText(), "junk: not a WAV, FLAC, Ogg Vorbis or tracker module file");

  // The next tick notices the stop; Play then resumes the previous file where it stopped.
  const int64_t stoppedAt = GetChannelPosition(first, kUnitFrames);
  Ticks(1);
  EXPECT_EQ(App().Status, 0);
  Click(App().myplay);
  EXPECT_EQ(first->Playing(), 1);
  EXPECT_EQ(GetChannelPosition(first, kUnitFrames), stoppedAt);
  EXPECT_NEAR(Level(Mix(4096), 0), 0.5, 0.01);
}

TEST_F(Transport, PlayAndPause) {
  StartAndOpen();
  GuiButton* play = App().myplay;
  Click(play);
  EXPECT_EQ(App().Status, 0);
  EXPECT_EQ(play->Text(), "Play");
  EXPECT_EQ(state_.UserPaused, 1);
  EXPECT_FALSE(App().myload->Enabled());  // no "Open" while paused by the user
  EXPECT_EQ(state_.CurrentChannel->Playing(), 0);
  EXPECT_EQ(sleeps_, (std::vector<int>{10}));
  EXPECT_EQ(Level(Mix(4096), 0), 0.0);

  // Paused: ticks only count; the slider and the status line stay as they are.
  QuietTimer();
  const std::string status = state_.MainWindow->StatusText();
  state_.StatusTicks = 0;
  state_.TickCount = 0;
  Ticks(200);
  EXPECT_EQ(state_.TickCount, 200);
  EXPECT_EQ(state_.StatusTicks, 0);
  EXPECT_EQ(state_.MainWindow->StatusText(), status);

  Click(play);
  EXPECT_EQ(App().Status, 1);
  EXPECT_EQ(play->Text(), "Pause");
  EXPECT_EQ(state_.UserPaused, 0);
  EXPECT_TRUE(App().myload->Enabled());
  EXPECT_EQ(state_.CurrentChannel->Playing(), 1);
  EXPECT_NEAR(Level(Mix(4096), 0), 0.5, 0.01);
}

TEST_F(Transport, LoopSwitchesTheChannelsLoopFlag) {
  StartAndOpen(2048);
  GuiButton* loop = App().mylop;
  Click(loop);
  EXPECT_EQ(loop->Text(), ">Loop<");
  EXPECT_EQ(App().LoopMode, 1);
  EXPECT_EQ(GetChannelLoopMode(state_.CurrentChannel), 1);
  EXPECT_EQ(sleeps_, (std::vector<int>{32}));
  // Looping, the 2048-frame file plays on past its end.
  Mix(8192);
  EXPECT_EQ(state_.CurrentChannel->Playing(), 1);

  // Files opened now loop from the start.
  answer_ = ConstantWav("next.wav", 2048);
  Click(App().myload);
  EXPECT_EQ(GetChannelLoopMode(state_.CurrentChannel), 1);

  Click(loop);
  EXPECT_EQ(loop->Text(), "Loop");
  EXPECT_EQ(App().LoopMode, 0);
  EXPECT_EQ(GetChannelLoopMode(state_.CurrentChannel), 0);
  Mix(8192);
  EXPECT_EQ(state_.CurrentChannel->Playing(), 0);
}

TEST_F(Transport, WithoutAFileTheTransportOnlyFlipsItsOwnLook) {
  Start();
  for (GuiButton* b : {App().mylop, App().mydivdue, App().myperdue}) Click(b);
  Click(App().myplay);
  EXPECT_TRUE(App().mylop->Selected());
  EXPECT_TRUE(App().mydivdue->Selected());
  EXPECT_TRUE(App().myperdue->Selected());
  EXPECT_TRUE(App().myperdue->Enabled());
  EXPECT_EQ(App().mylop->Text(), "Loop");
  EXPECT_EQ(App().LoopMode, 0);
  EXPECT_EQ(state_.NotSlow, 1);
  EXPECT_EQ(state_.NotFast, 1);
  EXPECT_EQ(App().myplay->Text(), "Play");
  EXPECT_EQ(App().Status, 0);
  // The sliders say nothing either.
  const std::string status = state_.MainWindow->StatusText();
  Emit(GadgetAction, state_.VolumeSlider, 3);
  Emit(GadgetAction, App().mypan, 3);
  Emit(GadgetAction, App().myslider, 3);
  EXPECT_EQ(state_.MainWindow->StatusText(), status);
  EXPECT_EQ(sleeps_, (std::vector<int>{550, 350}));
}

TEST_F(Transport, SlowAndFastExcludeEachOther) {
  struct Case {
    const char* name;
    GuiButton* TApp::*button;
    GuiButton* TApp::*other;
    int AppState::*flag;
    float rate;
    const char* text;
  } cases[] = {
      {"Slow", &TApp::mydivdue, &TApp::myperdue, &AppState::NotSlow, 0.9f, "Slow"},
      {"Fast", &TApp::myperdue, &TApp::mydivdue, &AppState::NotFast, 1.1f, "Fast"},
  };
  StartAndOpen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuiButton* button = App().*c.button;
    GuiButton* other = App().*c.other;
    sleeps_.clear();
    Click(button);
    EXPECT_EQ(state_.*c.flag, 0);
    EXPECT_EQ(Engine().rate.load(), c.rate);
    EXPECT_TRUE(button->Selected());
    EXPECT_EQ(button->Text(), c.text);
    EXPECT_FALSE(other->Enabled());
    // The other one cannot be clicked meanwhile.
    Click(other);
    EXPECT_EQ(Engine().rate.load(), c.rate);
    EXPECT_FALSE(other->Selected());
    EXPECT_EQ(sleeps_, (std::vector<int>{10}));

    Click(button);
    EXPECT_EQ(state_.*c.flag, 1);
    EXPECT_EQ(Engine().rate.load(), 1.0f);
    EXPECT_FALSE(button->Selected());
    EXPECT_TRUE(button->Enabled());
    EXPECT_TRUE(other->Enabled());
  }
}

TEST_F(Transport, ANewFileStartsAtTheChannelDefaultsWhateverTheControlsShow) {
  StartAndOpen();
  Click(App().mydivdue);
  Emit(GadgetAction, state_.VolumeSlider, 10);
  Emit(GadgetAction, App().mypan, -9);
  ASSERT_EQ(Engine().rate.load(), 0.9f);

  answer_ = ConstantWav("next.wav", 88200);
  Click(App().myload);
  EXPECT_EQ(Engine().rate.load(), 1.0f);
  EXPECT_EQ(Engine().volume.load(), 1.0f);
  const std::vector<float> mix = Mix(4096);
  EXPECT_NEAR(Level(mix, 0), 0.5, 0.01);
  EXPECT_NEAR(Level(mix, 1), 0.5, 0.01);
  // The controls keep their look: Slow pressed, Fast disabled, until Slow is clicked again.
  EXPECT_TRUE(App().mydivdue->Selected());
  EXPECT_FALSE(App().myperdue->Enabled());
  EXPECT_EQ(state_.VolumeSlider->Value(), 19);  // events from the program do not move it
  Click(App().mydivdue);
  EXPECT_EQ(Engine().rate.load(), 1.0f);
  EXPECT_TRUE(App().myperdue->Enabled());
}

TEST_F(Transport, PositionSliderSeeks) {
  StartAndOpen();
  // A real key press moves the slider by one block.
  PressKey(App().myslider, Qt::Key_Right);
  EXPECT_EQ(state_.MainWindow->StatusText(), "In progress: 512");
  EXPECT_EQ(GetChannelPosition(state_.CurrentChannel, kUnitFrames), 512);
  EXPECT_EQ(sleeps_, (std::vector<int>{32}));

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
    EXPECT_EQ(sleeps_, (std::vector<int>{100}));
    EXPECT_DOUBLE_EQ(state_.VolumeValue, c.value / 19.0);
    EXPECT_EQ(Engine().volume.load(), static_cast<float>(c.value / 19.0));
    EXPECT_NEAR(Level(Mix(4096), 0), 0.5 * c.value / 19.0, 0.01);
  }
  // A real key press: from 19 down to 18.
  Emit(GadgetAction, state_.VolumeSlider, 19);
  PressKey(state_.VolumeSlider, Qt::Key_Left);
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
    EXPECT_EQ(sleeps_, (std::vector<int>{100}));
    const std::vector<float> mix = Mix(4096);
    EXPECT_NEAR(Level(mix, 0), 0.5 * c.left, 0.01);
    EXPECT_NEAR(Level(mix, 1), 0.5 * c.right, 0.01);
  }
  PressKey(App().mypan, Qt::Key_Left);
  EXPECT_EQ(state_.MainWindow->StatusText(), "Pan : -11");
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

  // At the end of the file the next tick sets "Play" and the line stays as it was.
  Mix(3 * 44100);
  ASSERT_EQ(state_.CurrentChannel->Playing(), 0);
  const std::string last = state_.MainWindow->StatusText();
  Ticks(1);
  EXPECT_EQ(App().Status, 0);
  EXPECT_EQ(App().myplay->Text(), "Play");
  Ticks(300);
  EXPECT_EQ(state_.MainWindow->StatusText(), last);
  EXPECT_EQ(state_.UserPaused, 0);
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

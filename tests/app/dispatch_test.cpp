// Event dispatch beyond the transport: the preset check boxes' state machine, "Open" while a
// preset plays, "WEB", start-up with a file argument, and the events that are ignored.
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/frontend/channel_functions.h"
#include "platform/event_hooks.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_group_box.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"
#include "player_fixture.h"
#include "app/status_captions.h"
#include "app/web_site.h"

namespace {

int CountEnabled(const std::array<GuiButton*, 10>& boxes) {
  int n = 0;
  for (GuiButton* b : boxes) n += b->Enabled() ? 1 : 0;
  return n;
}

}  // namespace

class Dispatch : public PlayerTest {};

TEST_F(Dispatch, PresetStartsItsFileThenASecondClickStopsIt) {
  Start();
  const std::string wav = ConstantWav("Third Song.wav", 44100);
  state_.PresetList[2] = wav;
  GuiButton* box = App().cb[2];

  ClickCheckBox(box);
  EXPECT_TRUE(state_.Transport.stato);
  ASSERT_NE(state_.CurrentChannel, nullptr);
  EXPECT_EQ(state_.CurrentFile, wav);
  EXPECT_EQ(state_.CurrentChannel->Playing(), 1);
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - Third Song");
  EXPECT_EQ(App().myplay->Text(), "Pause");
  EXPECT_TRUE(box->Selected());
  EXPECT_TRUE(box->Enabled());
  EXPECT_EQ(CountEnabled(App().cb), 1);

  ClickCheckBox(box);
  EXPECT_FALSE(state_.Transport.stato);
  EXPECT_EQ(state_.CurrentChannel->Playing(), 0);
  EXPECT_FALSE(box->Selected());
  EXPECT_EQ(CountEnabled(App().cb), 10);
  for (GuiButton* b : App().cb) EXPECT_FALSE(b->Selected());
}

TEST_F(Dispatch, PresetWithoutAFileStillTakesTheStateAndLeavesPlaybackAlone) {
  Start();
  answer_ = ConstantWav("playing.wav", 88200);
  Click(App().myload);
  TMvChannelPtr playing = state_.CurrentChannel;
  state_.PresetList[5] = "Empty";
  ClickCheckBox(App().cb[5]);
  EXPECT_TRUE(state_.Transport.stato);
  EXPECT_EQ(CountEnabled(App().cb), 1);
  EXPECT_EQ(state_.CurrentChannel, playing);
  EXPECT_EQ(playing->Playing(), 1);
  EXPECT_EQ(App().myplay->Text(), "Play");
  // The second click stops whatever plays and restores the idle state.
  ClickCheckBox(App().cb[5]);
  EXPECT_FALSE(state_.Transport.stato);
  EXPECT_EQ(playing->Playing(), 0);
  EXPECT_EQ(CountEnabled(App().cb), 10);
}

TEST_F(Dispatch, OpenWhileAPresetPlays) {
  Start();
  state_.PresetList[0] = ConstantWav("preset.wav", 88200);
  ClickCheckBox(App().cb[0]);
  TMvChannelPtr preset = state_.CurrentChannel;
  ASSERT_NE(preset, nullptr);

  answer_ = "";  // the dialog is cancelled
  Click(App().myload);
  EXPECT_EQ(filters_.size(), 1u);
  EXPECT_EQ(preset->Playing(), 0);
  EXPECT_EQ(CountEnabled(App().cb), 10);
  for (GuiButton* b : App().cb) EXPECT_FALSE(b->Selected());
  // "Open" leaves stato as it is: the next box clicked only stops and clears itself.
  EXPECT_TRUE(state_.Transport.stato);
  ClickCheckBox(App().cb[1]);
  EXPECT_FALSE(state_.Transport.stato);
  EXPECT_FALSE(App().cb[1]->Selected());
  EXPECT_EQ(CountEnabled(App().cb), 10);
}

TEST_F(Dispatch, OpenWithNothingLoadedLeavesTheBoxesAsTheyAre) {
  Start();
  state_.PresetList[1] = "";
  ClickCheckBox(App().cb[1]);  // names no file: nothing loads
  ASSERT_EQ(state_.CurrentChannel, nullptr);
  ASSERT_EQ(CountEnabled(App().cb), 1);
  answer_ = "";
  Click(App().myload);
  EXPECT_EQ(CountEnabled(App().cb), 1);
  EXPECT_TRUE(App().cb[1]->Selected());
}

TEST_F(Dispatch, WebShowsItsCaptionOpensTheSiteAndPauses) {
  Start();
  Click(App().myabout);
  EXPECT_EQ(App().myabout->Text(), "WEB");
  EXPECT_EQ(state_.MainWindow->StatusText(), "    " + HostUpper() + " -  - MV Player V3.02 Wav/Flac player");
  EXPECT_EQ(urls_, (std::vector<std::string>{WebSiteUrl()}));
  EXPECT_EQ(sleeps_.back(), 4500);
}

TEST_F(Dispatch, StartUpWithAnArgumentPlaysBeforeTheFirstEvent) {
  state_.StartFile = ConstantWav("argument.wav", 88200);
  Start();
  // StartPlayer has returned; the main loop has not waited for any event yet.
  ASSERT_NE(state_.CurrentChannel, nullptr);
  EXPECT_EQ(state_.CurrentChannel->Playing(), 1);
  EXPECT_EQ(state_.CurrentFile, *state_.StartFile);
  EXPECT_EQ(App().myplay->Text(), "Pause");
  EXPECT_TRUE(state_.Transport.Status);
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - argument");
  EXPECT_EQ(App().myslider->Maximum(), 88200 / 512);
  EXPECT_NEAR(Mix(4096)[4000], 0.5, 0.01);
}

// OpenAudio polls between making the new channel current and starting it. Outside a handler
// (at start-up) those polls run the timer's ticks, which must not see the cued channel as one
// that has ended: the file plays and the button reads "Pause".
TEST_F(Dispatch, TicksWhileOpeningOutsideAHandlerDoNotUndoTheStart) {
  Start();
  const std::string wav = ConstantWav("again.wav", 88200);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    // Let ticks fall due, then open with nothing processing messages, as at start-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    App().OpenAudio(wav, 0);
    ASSERT_EQ(state_.CurrentChannel->Playing(), 1);
    ASSERT_TRUE(state_.Transport.Status);
    ASSERT_EQ(App().myplay->Text(), "Pause");
  }
}

TEST_F(Dispatch, StartUpWithAnArgumentThatIsNotPlayable) {
  const struct {
    const char* name;
    bool exists;
    const char* title;
  } cases[] = {{"nothing here.wav", false, "MV Player V3.05"}, {"junk.flac", true, "MV Player - junk"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.App.reset();
    state_.StartFile = c.exists ? JunkFile(c.name) : dir_.File(c.name);
    Start();
    EXPECT_EQ(state_.CurrentChannel, nullptr);
    EXPECT_EQ(App().myplay->Text(), "Play");
    EXPECT_FALSE(state_.Transport.Status);
    EXPECT_EQ(state_.MainWindow->Text(), c.title);
  }
}

TEST_F(Dispatch, EventsNobodyHandles) {
  Start();
  answer_ = ConstantWav("a.wav", 88200);
  Click(App().myload);
  const std::string status = state_.MainWindow->StatusText();
  const std::string title = state_.MainWindow->Text();
  sleeps_.clear();
  // The lamp is disabled, the panels and the meters are no controls the dispatcher knows,
  // and unknown event ids are ignored.
  Click(state_.ClipLamp);
  Emit(GadgetAction, state_.ToolsPanel);
  Emit(GadgetAction, state_.MeterPanel);
  Emit(GadgetAction, nullptr);
  Emit(12345, App().myplay);
  Emit(WindowClose, nullptr);
  EXPECT_EQ(state_.MainWindow->StatusText(), status);
  EXPECT_EQ(state_.MainWindow->Text(), title);
  EXPECT_TRUE(state_.Transport.Status);
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_TRUE(exits_.empty());
  // The hook hands every event on unchanged.
  TEvent e(GadgetAction, App().myabout, 7);
  EXPECT_EQ(TApp::eventhook(EmitEventHook, &e, nullptr), &e);
  EXPECT_EQ(TApp::eventhook(EmitEventHook, &e, &e), &e);
  EXPECT_TRUE(urls_.empty());
}

TEST_F(Dispatch, ListButtonsReachTheListFile) {
  Start();
  answer_ = ConstantWav("Kept Song.wav", 44100);
  Click(App().myload);
  ClickCheckBox(App().cb[6]);  // stato 1, the other boxes disabled: "Place to list" keeps that
  Click(App().listbutt);
  EXPECT_TRUE(std::filesystem::is_regular_file("mv_list.txt"));
  EXPECT_EQ(state_.PresetList[0], answer_);
  EXPECT_EQ(App().cb[0]->Text(), "Kept Song");
  EXPECT_EQ(App().cb[1]->Text(), "Empty");
  EXPECT_EQ(CountEnabled(App().cb), 1);
  EXPECT_TRUE(App().cb[6]->Selected());

  // "Edit the list" hands the list file to the desktop (here the stand-in opener).
  Click(App().delbutt);
  ASSERT_EQ(urls_.size(), 1u);
  EXPECT_EQ(urls_[0].rfind("file://", 0), 0u);
  EXPECT_NE(urls_[0].find("mv_list.txt"), std::string::npos);
}

// Event dispatch beyond the transport: the preset check boxes' state machine, "Open" while a
// preset plays, "WEB", start-up with a file argument, the list buttons, and the events that are
// ignored.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "engine/frontend/channel_functions.h"
#include "engine/frontend/mv_loader.h"
#include "platform/event_hooks.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_group_box.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"
#include "player_fixture.h"
#include "app/preset_list.h"
#include "app/status_captions.h"
#include "app/web_site.h"
#include "support/wav_writer.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// A preset whose entry cannot be played: its box does not stay checked, the others stay
// enabled, and whatever played plays on; the status bar says why.
TEST_F(Dispatch, APresetThatCannotPlayChangesNothingButTheStatusBar) {
  Start();
  const struct {
    const char* name;
    std::string entry;
    std::string status;
  } cases[] = {
      {"EmptyLine", "Empty", "Cannot play \"Empty\": No such file or directory"},
      {"NoListYet", "", "Preset 6 holds no file"},
      {"Missing", dir_.File("gone.wav"), "Cannot play \"gone.wav\": No such file or directory"},
      {"Folder", dir_.path().string() + "/sub.wav", "Cannot play \"sub.wav\": no playable file in it"},  // empty
      {"Junk", JunkFile("junk.xyz"), "Cannot play \"junk.xyz\": " + MvLoader::NotRecognised()},
  };
  std::filesystem::create_directory(dir_.path() / "sub.wav");
  for (bool loaded : {false, true}) {
    if (loaded) {
      answer_ = ConstantWav("playing.wav", 88200);
      Click(App().myload);
    }
    const TMvChannelPtr playing = state_.CurrentChannel;
    const std::string title = state_.MainWindow->Text();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (loaded ? " while a file plays" : " with nothing loaded"));
      state_.PresetList[5] = c.entry;
      ClickCheckBox(App().cb[5]);
      ASSERT_TRUE(SettleQueue());  // a folder is read on a thread of its own
      EXPECT_FALSE(state_.Transport.stato);
      EXPECT_EQ(CountEnabled(App().cb), 10);
      for (GuiButton* b : App().cb) EXPECT_FALSE(b->Selected());
      EXPECT_EQ(state_.CurrentChannel, playing);
      EXPECT_EQ(state_.MainWindow->Text(), title);
      EXPECT_EQ(state_.MainWindow->StatusText(), c.status);
      EXPECT_EQ(App().myplay->Text(), loaded ? "Pause" : "Play");
      if (loaded) {
        EXPECT_EQ(playing->Playing(), 1);
      }
    }
  }
}

// "Open" stops what a preset plays, clears the boxes and leaves no preset held: whether the
// dialog is cancelled or a file opened, the next box clicked plays its own entry.
TEST_F(Dispatch, OpenResetsThePresetToggle) {
  Start();
  state_.PresetList[0] = ConstantWav("preset.wav", 88200);
  state_.PresetList[1] = ConstantWav("second.wav", 88200);
  for (const char* chosen : {"", "opened.wav"}) {
    SCOPED_TRACE(*chosen ? "a file opened" : "dialog cancelled");
    ClickCheckBox(App().cb[0]);
    TMvChannelPtr preset = state_.CurrentChannel;
    ASSERT_NE(preset, nullptr);
    ASSERT_TRUE(state_.Transport.stato);

    answer_ = *chosen ? ConstantWav(chosen, 88200) : "";
    filters_.clear();
    Click(App().myload);
    EXPECT_EQ(filters_.size(), 1u);
    EXPECT_EQ(preset->Playing(), 0);
    EXPECT_EQ(CountEnabled(App().cb), 10);
    for (GuiButton* b : App().cb) EXPECT_FALSE(b->Selected());
    EXPECT_FALSE(state_.Transport.stato);

    ClickCheckBox(App().cb[1]);
    EXPECT_EQ(state_.CurrentFile, state_.PresetList[1]);
    EXPECT_EQ(state_.CurrentChannel->Playing(), 1);
    EXPECT_TRUE(App().cb[1]->Selected());
    EXPECT_EQ(CountEnabled(App().cb), 1);
    ClickCheckBox(App().cb[1]);  // stops it, and the boxes are free again
    ASSERT_FALSE(state_.Transport.stato);
  }
}

TEST_F(Dispatch, WebShowsItsCaptionOpensTheSiteAndLeavesTheWindowFree) {
  Start();
  Click(App().myabout);
  EXPECT_EQ(App().myabout->Text(), "WEB");
  EXPECT_EQ(state_.MainWindow->StatusText(), "    " + HostUpper() + " - MV Player V3.05 Wav/Flac player");
  EXPECT_EQ(urls_, (std::vector<std::string>{WebSiteUrl()}));
  EXPECT_EQ(sleeps_, (std::vector<int>{550, 350})) << "only the start-up pauses";
}

TEST_F(Dispatch, StartUpWithAnArgumentPlaysBeforeTheFirstEvent) {
  state_.StartFile = ConstantWav("argument.wav", 88200);
  Start();
  // StartPlayer has returned; the main loop has not waited for any event yet.
  ASSERT_NE(state_.CurrentChannel, nullptr);
  EXPECT_EQ(state_.CurrentChannel->Playing(), 1);
  EXPECT_EQ(state_.CurrentFile, *state_.StartFile);
  EXPECT_EQ(App().myplay->Text(), "Pause");
  EXPECT_TRUE(state_.Transport.Playing());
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
    ASSERT_TRUE(state_.Transport.Playing());
    ASSERT_EQ(App().myplay->Text(), "Pause");
  }
}

TEST_F(Dispatch, StartUpWithAnArgumentThatIsNotPlayable) {
  std::filesystem::create_directory(dir_.path() / "folder.wav");
  const struct {
    const char* name;
    std::string path;
    std::string why;
  } cases[] = {
      {"Missing", dir_.File("nothing here.wav"), "No such file or directory"},
      {"Folder", dir_.File("folder.wav"), "no playable file in it"},  // an empty folder
      {"Junk", JunkFile("junk.flac"), MvLoader::NotRecognised()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.App.reset();
    state_.StartFile = c.path;
    Start();
    EXPECT_EQ(state_.CurrentChannel, nullptr);
    EXPECT_EQ(state_.CurrentFile, "");
    EXPECT_EQ(App().myplay->Text(), "Play");
    EXPECT_FALSE(state_.Transport.Playing());
    EXPECT_EQ(state_.MainWindow->Text(), "MV Player V3.05");
    const std::string name = std::filesystem::path(c.path).filename().string();
    EXPECT_EQ(state_.MainWindow->StatusText(), "Cannot play \"" + name + "\": " + c.why);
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
  EXPECT_TRUE(state_.Transport.Playing());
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
  state_.PresetList[6] = answer_;
  ClickCheckBox(App().cb[6]);  // a preset holds, the other boxes disabled: "Place to list" keeps that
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

// "Place to list" on the lists a user has: every old line stays as it was, the file opened
// last becomes the next line, and a list the program wrote itself keeps its exact format.
TEST_F(Dispatch, PlaceToListNeverLosesOrJoinsLines) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "/h/" + std::to_string(i) + ".wav\r\n";
  const struct {
    const char* name;
    std::optional<std::string> before;  // none: no list yet
    std::string after;                  // the whole file afterwards; '@' stands for the path placed
    std::vector<std::string> presets;   // the first entries read back; the rest "Empty"
  } cases[] = {
      {"NoList", std::nullopt, "@\r\n\r\r\n", {"@"}},
      {"MadeByTheProgram", "/m/a.wav\r\n\r\r/m/b.wav\r\n\r\r\n", "/m/a.wav\r\n\r\r/m/b.wav\r\n\r\r@\r\n\r\r\n",
       {"/m/a.wav", "/m/b.wav", "@"}},
      {"LfOnly", "/h/a.wav\n/h/b.wav\n", "/h/a.wav\n/h/b.wav\n@\r\n\r\r\n", {"/h/a.wav", "/h/b.wav", "@"}},
      {"CrLf", "/h/a.wav\r\n/h/b.wav\r\n", "/h/a.wav\r\n/h/b.wav\r\n@\r\n\r\r\n", {"/h/a.wav", "/h/b.wav", "@"}},
      {"NoFinalLineEnd", "/h/a.wav\n/h/b.wav", "/h/a.wav\n/h/b.wav\r\n@\r\n\r\r\n", {"/h/a.wav", "/h/b.wav", "@"}},
      {"TwelveEntries", twelve, twelve + "@\r\n\r\r\n",
       {"/h/1.wav", "/h/2.wav", "/h/3.wav", "/h/4.wav", "/h/5.wav", "/h/6.wav", "/h/7.wav", "/h/8.wav", "/h/9.wav",
        "/h/10.wav"}},
  };
  Start();
  answer_ = ConstantWav("Placed Song.wav", 4410);
  Click(App().myload);
  const std::string placed = answer_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("mv_list.txt");
    if (c.before) {
      ASSERT_TRUE(WriteFile("mv_list.txt", std::vector<uint8_t>(c.before->begin(), c.before->end())));
    }
    Click(App().listbutt);
    std::string expected;
    for (char ch : c.after) expected += ch == '@' ? placed : std::string(1, ch);
    EXPECT_EQ(ReadText("mv_list.txt"), expected);
    std::vector<std::string> presets = c.presets;
    for (std::string& p : presets)
      if (p == "@") p = placed;
    presets.resize(10, "Empty");
    EXPECT_EQ(std::vector<std::string>(state_.PresetList.begin(), state_.PresetList.begin() + 10), presets);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(App().cb[i]->Text(), PresetLabel(presets[i])) << i;
  }
}

TEST_F(Dispatch, PlaceToListWithNoFileOpenedAppendsNothingAndSaysSo) {
  ASSERT_TRUE(WriteFile("mv_list.txt", {'/', 'a', '\n'}));
  Start();
  const std::string label = App().cb[0]->Text();
  Click(App().listbutt);
  EXPECT_EQ(ReadText("mv_list.txt"), "/a\n");
  EXPECT_EQ(App().cb[0]->Text(), label);
  EXPECT_EQ(state_.MainWindow->StatusText(), "Place to list: no file has been opened yet");
  // A file that could not be played is no file opened either.
  App().OpenAudio(JunkFile("junk.wav"), 0);
  Click(App().listbutt);
  EXPECT_EQ(ReadText("mv_list.txt"), "/a\n");
}

TEST_F(Dispatch, EditTheListWorksWithoutAList) {
  Start();
  ASSERT_FALSE(std::filesystem::exists("mv_list.txt"));
  Click(App().delbutt);
  EXPECT_TRUE(std::filesystem::is_regular_file("mv_list.txt"));
  EXPECT_EQ(ReadText("mv_list.txt"), "");
  ASSERT_EQ(urls_.size(), 1u);
  EXPECT_EQ(urls_[0], "file://" + std::filesystem::current_path().string() + "/mv_list.txt");
}

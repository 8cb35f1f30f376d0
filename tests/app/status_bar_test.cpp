// The status bar through the real window (offscreen): a message stays until it is read (or the
// next one replaces it), failures to open the web site or the list are shown there, the web host
// at the end of the time line is never cut off, and a file that played to its end shows its total.
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/status_captions.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/url_opener.h"
#include "player_fixture.h"

namespace {

class StatusBar : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    state_.Now = [this] { return now_; };  // a clock the test moves
  }
  std::chrono::steady_clock::time_point now_{};
  std::string Status() const { return state_.MainWindow->StatusText(); }
  bool StartsWith(const std::string& text, const std::string& prefix) const { return text.rfind(prefix, 0) == 0; }
  // A stand-in for the desktop's opener on PATH that exits with code; the old PATH comes back
  // at TearDown.
  void FakeOpener(int code) {
    const std::filesystem::path bin = dir_.path() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit " << code << "\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);
    SetUrlOpener({});  // the desktop's own way, not the fixture's stand-in
  }
  void TearDown() override {
    if (!oldPath_.empty()) setenv("PATH", oldPath_.c_str(), 1);
    PlayerTest::TearDown();
  }
  std::string oldPath_;
};

constexpr int kTicksPerSecond = 141;  // the time line is written every 141st tick

TEST_F(StatusBar, AMessageStaysUntilReadOrUntilTheNextMessage) {
  Start();
  QuietTimer();
  const struct {
    const char* name;
    std::function<void()> cause;
    std::string says;  // how the message begins
  } cases[] = {
      {"Place to list before any file", [&] {
         Click(App().listbutt);
         // A file plays from here on: the time line would write every second.
         answer_ = ConstantWav("long.wav", 60 * 44100);
         Click(App().myload);
       }, "Place to list: no file has been opened yet"},
      {"a file that cannot play", [&] { App().OpenAudio(JunkFile("junk.wav"), 0); }, "Cannot play \"junk.wav\""},
      {"a preset with no file", [&] { ClickCheckBox(App().cb[4]); }, "Preset 5 holds no file"},
      {"WEB", [&] { Click(App().myabout); }, "    " + HostUpper() + " - MV Player"},
      {"WEB with nothing to open it", [&] {
         SetUrlOpener([](const std::string&) { return false; });
         Click(App().myabout);
       }, "Cannot open the web site: no program opens web addresses"},
      {"Edit the list with nothing to open it", [&] { Click(App().delbutt); }, "Cannot open mv_list.txt in an editor: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.cause();
    const std::string message = Status();
    EXPECT_TRUE(StartsWith(message, c.says)) << message;
    for (int second = 1; second < 5; ++second) {  // time lines while it is read
      now_ += std::chrono::seconds(1);
      Ticks(kTicksPerSecond);
    }
    EXPECT_EQ(Status(), message) << "the time line wrote over the message";
  }
  // A control's value is no message: it shows until the next time line.
  Emit(GadgetAction, state_.VolumeSlider, 10);
  EXPECT_EQ(Status(), "Main : 52");
  Ticks(kTicksPerSecond);
  EXPECT_TRUE(StartsWith(Status(), " Time : ")) << Status();
  // Once read, the time line comes back.
  App().OpenAudio(JunkFile("junk.wav"), 0);
  now_ += kMessageHold - std::chrono::milliseconds(1);
  Ticks(kTicksPerSecond);
  EXPECT_TRUE(StartsWith(Status(), "Cannot play")) << Status();
  now_ += std::chrono::milliseconds(1);
  Ticks(kTicksPerSecond);
  EXPECT_TRUE(StartsWith(Status(), " Time : ")) << Status();
}

// The desktop's opener starts but says it could not open the address or the list (here: no
// program for it, exit code 3): the window says so.
TEST_F(StatusBar, AnOpenerThatFailsIsReported) {
  Start();
  QuietTimer();
  FakeOpener(3);
  Click(App().myabout);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Status() == "Cannot open the web site: no program for it is installed"; }, 10000))
      << Status();
  Click(App().delbutt);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Status() == "Cannot open mv_list.txt in an editor: no program for it is installed"; }, 10000))
      << Status();
}

TEST_F(StatusBar, TheWebHostIsNotCutOff) {
  Start();
  QuietTimer();
  answer_ = ConstantWav("long.wav", 60 * 44100);
  Click(App().myload);
  Ticks(kTicksPerSecond);
  GuiWindow& win = *state_.MainWindow;
  ASSERT_TRUE(StartsWith(win.StatusText(), " Time : "));
  const std::string shown = win.ShownStatusText();
  ASSERT_GE(shown.size(), HostLower().size());
  EXPECT_EQ(shown.substr(shown.size() - HostLower().size()), HostLower()) << shown;
  EXPECT_LE(win.StatusTextWidth(shown), win.StatusRoom()) << "the host name is cut off at the right";

  // Too long even without spaces to spare: cut on purpose, with an ellipsis.
  App().OpenAudio(JunkFile(std::string(150, 'x') + ".wav"), 0);
  const std::string cut = win.ShownStatusText();
  EXPECT_TRUE(StartsWith(cut, "Cannot play \"xxx")) << cut;
  EXPECT_NE(cut.find("\xE2\x80\xA6"), std::string::npos) << cut;  // …
  EXPECT_LE(win.StatusTextWidth(cut), win.StatusRoom());
}

TEST_F(StatusBar, AFileThatPlayedToItsEndShowsItsTotal) {
  Start();
  QuietTimer();
  answer_ = ConstantWav("short.wav", 3 * 44100 - 300);  // 2.99 s: a total of 00:00:02
  Click(App().myload);
  Mix(44100);
  Ticks(kTicksPerSecond);
  ASSERT_EQ(Status(), TimeLine("00:00:02", "00:00:01", state_.StatusSpacer));
  Mix(3 * 44100);  // to its end
  Ticks(3);
  ASSERT_EQ(App().myplay->Text(), "Play");
  EXPECT_EQ(Status(), TimeLine("00:00:02", "00:00:02", state_.StatusSpacer));
}

}  // namespace

// The window as a desktop program takes input besides clicks: its keys (each doing what its
// control does, only while the window is active), files dropped on it, and it says when there
// is no sound device.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "engine/frontend/t_mv_device_driver.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"
#include "platform/t_audio_driver.h"
#include "player_fixture.h"
#include "support/wav_writer.h"

namespace {

// What the keys can change, read from the window.
struct Look {
  std::string play;
  int position = 0;
  int volume = 0;
  bool loop = false;
  size_t fileRequests = 0;
  size_t exits = 0;
  bool visible = false;
  bool operator==(const Look&) const = default;
};

void PrintTo(const Look& l, std::ostream* os) {
  *os << "{" << l.play << ", pos " << l.position << ", vol " << l.volume << ", loop " << l.loop << ", requests "
      << l.fileRequests << ", exits " << l.exits << ", visible " << l.visible << "}";
}

}  // namespace

class DesktopInput : public PlayerTest {
 protected:
  // A 60 s file playing, the position half-way, the volume at 10, Loop off, the window active
  // and the keyboard on the Loop button (so that a key the window did not take would press it).
  void StartPlaying() {
    state_.StartFile = ConstantWav("long.wav", 60 * 44100);
    Start();
    QuietTimer();
    Ready();
  }
  void Ready() {
    ASSERT_EQ(App().OpenAudio(*state_.StartFile, 0), 0);
    if (App().mylop->Selected()) App().Press(App().mylop);
    App().MoveSlider(App().myslider, App().myslider->Maximum() / 2);
    App().MoveSlider(state_.VolumeSlider, 10);
    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    App().mylop->Activate();
  }
  QWidget* Window() { return state_.MainWindow->NativeWidget(); }
  Look Now() {
    return {App().myplay->Text(), App().myslider->Value(), state_.VolumeSlider->Value(), App().mylop->Selected(),
            filters_.size(), exits_.size(), Window()->isVisible()};
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Window(), key, mods);
  }
};

TEST_F(DesktopInput, EachKeyDoesWhatItsControlDoes) {
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::function<void(Look&, int page)> change;
  } cases[] = {
      {"Space", Qt::Key_Space, Qt::NoModifier, [](Look& l, int) { l.play = "Play"; }},
      {"Left", Qt::Key_Left, Qt::NoModifier, [](Look& l, int page) { l.position -= page; }},
      {"Right", Qt::Key_Right, Qt::NoModifier, [](Look& l, int page) { l.position += page; }},
      {"Up", Qt::Key_Up, Qt::NoModifier, [](Look& l, int) { l.volume += 1; }},
      {"Down", Qt::Key_Down, Qt::NoModifier, [](Look& l, int) { l.volume -= 1; }},
      {"L", Qt::Key_L, Qt::NoModifier, [](Look& l, int) { l.loop = true; }},
      // Open stops what plays and asks for a file (the stand-in requester answers none).
      {"O", Qt::Key_O, Qt::NoModifier, [](Look& l, int) { l.fileRequests += 1, l.play = "Play"; }},
      {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, [](Look& l, int) { l.fileRequests += 1, l.play = "Play"; }},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, [](Look&, int) {}},  // closing stays with the close box
  };
  StartPlaying();
  const int page = App().myslider->PageStep();
  ASSERT_EQ(page, 431) << "5 s of 44.1 kHz in blocks of 512 frames";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ready();
    Look want = Now();
    c.change(want, page);
    Key(c.key, c.mods);
    EXPECT_EQ(Now(), want);
  }
}

TEST_F(DesktopInput, KeysDoNothingWhileAnotherWindowIsActive) {
  StartPlaying();
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  const Look before = Now();
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_L, Qt::Key_O})
    QTest::keyClick(Window(), key);
  EXPECT_EQ(Now(), before);
}

TEST_F(DesktopInput, ButtonsWithAKeyNameItInTheirTip) {
  Start();
  const struct {
    Gadget* gadget;
    const char* key;
  } cases[] = {
      {App().myplay, "Space"},     {App().myload, "Ctrl+O"}, {App().mylop, "(L)"},
      {App().myslider, "Left"},    {App().myslider, "Right"}, {state_.VolumeSlider, "Up"},
      {state_.VolumeSlider, "Down"},
  };
  for (const auto& c : cases) EXPECT_NE(c.gadget->ToolTip().find(c.key), std::string::npos) << c.gadget->ToolTip();
}

// Drops as the desktop delivers them: an enter that the window accepts or refuses, then the drop.
class DroppedFiles : public PlayerTest {
 protected:
  // Answers whether the window accepted the drag.
  bool Drop(const QList<QUrl>& urls, const QString& text = {}) {
    QMimeData data;
    if (!urls.isEmpty()) data.setUrls(urls);
    if (!text.isEmpty()) data.setText(text);
    QWidget* w = state_.MainWindow->NativeWidget();
    const QPoint at = w->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    return drop.isAccepted();
  }
  static QUrl Local(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }
};

TEST_F(DroppedFiles, ALocalFilePlaysAsOpenWouldAndOthersAreRefused) {
  const std::string first = ConstantWav("first.wav", 44100);
  state_.StartFile = first;
  Start();
  const std::string a = ConstantWav("a.wav", 44100);
  const std::string b = ConstantWav("b.wav", 44100);
  const std::string junk = JunkFile("junk.wav");
  const struct {
    const char* name;
    QList<QUrl> urls;
    QString text;
    bool accepted;
    std::string playing;  // the file in hand afterwards
    std::string status;   // part of the status bar afterwards, if any
  } cases[] = {
      {"one file", {Local(a)}, {}, true, a, ""},
      {"several: the local ones become the queue", {QUrl("https://example.org/x.wav"), Local(b), Local(a)}, {}, true, b, ""},
      {"web address", {QUrl("https://example.org/x.wav")}, {}, false, first, ""},
      {"no address", {}, "just text", false, first, ""},
      {"empty list", {}, {}, false, first, ""},
      {"a file that does not play", {Local(junk)}, {}, true, first, "Cannot play \"junk.wav\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(App().OpenAudio(first, 0), 0);
    EXPECT_EQ(Drop(c.urls, c.text), c.accepted);
    ASSERT_TRUE(SettleQueue());
    EXPECT_EQ(state_.CurrentFile, c.playing);
    EXPECT_EQ(App().myplay->Text(), "Pause");
    if (!c.status.empty()) {
      EXPECT_NE(state_.MainWindow->StatusText().find(c.status), std::string::npos);
    }
  }
}

TEST_F(DroppedFiles, ADropReleasesThePresetBoxes) {
  const std::string a = ConstantWav("a.wav", 44100);
  WriteFile(dir_.File("mv_list.txt"), std::vector<uint8_t>{'a', '.', 'w', 'a', 'v', '\r', '\n'});
  Start();
  ClickCheckBox(App().cb[0]);
  ASSERT_FALSE(App().cb[1]->Enabled());
  ASSERT_TRUE(Drop({Local(ConstantWav("b.wav", 44100))}));
  ASSERT_TRUE(SettleQueue());
  for (GuiButton* box : App().cb) {
    EXPECT_TRUE(box->Enabled());
    EXPECT_FALSE(box->Selected());
  }
}

// An output without a device (the sound server's socket leads nowhere) leaves the window
// working, and its status bar says so; the output waits for one meanwhile.
TEST_F(DesktopInput, WithoutASoundDeviceTheStatusBarSaysSo) {
  setenv("PULSE_SERVER", "unix:/nonexistent/mvplayer-no-server", 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  state_.OutputDriver = kDefaultOutputDriver;
  Start();
  EXPECT_NE(CurrentAudioDriver(), nullptr);
  EXPECT_EQ(CurrentSoundServerState(), SoundServerState::NoDevice);
  EXPECT_EQ(state_.MainWindow->StatusText(), "No sound output device");
  EXPECT_EQ(App().OpenAudio(ConstantWav("a.wav", 44100), 0), 0) << "the window works on, silently";
  Ticks(300);  // past two time-line refreshes
  EXPECT_EQ(state_.MainWindow->StatusText(), "No sound output device") << "the time line does not hide it";
  if (TAudioDriver* driver = CurrentAudioDriver()) driver->Shutdown();
  unsetenv("PULSE_SERVER");
}

// Settings remembered across runs: written, read back into the window's controls, and a
// damaged file or values out of range give the defaults with a note on stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/settings_store.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"
#include "player_fixture.h"
#include "support/temp_dir.h"

namespace {

// Writes the text byte for byte, with no newline translation. The stream is a temporary, so it is
// flushed and closed before the call returns, and a LoadSettings call right after reads the whole
// file.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Settings, WrittenAndReadBack) {
  TempDir dir;
  const std::string path = dir.File("conf/mvplayer/mvplayer.conf");
  PlayerSettings s;
  s.volume = 7;
  s.pan = -3;
  s.loop = true;
  s.speed = PlaySpeed::kFast;
  s.folder = "/music/Some Album";
  s.resampler = "cosine";
  // ASSERT ends the test if saving fails, so the checks below never read a file that was not
  // written.
  ASSERT_TRUE(SaveSettings(path, s));
  const PlayerSettings back = LoadSettings(path);
  EXPECT_EQ(back.volume, 7);
  EXPECT_EQ(back.pan, -3);
  EXPECT_TRUE(back.loop);
  EXPECT_EQ(back.speed, PlaySpeed::kFast);
  EXPECT_EQ(back.folder, "/music/Some Album");
  EXPECT_EQ(back.resampler, "cosine");
  EXPECT_EQ(PlayerSettings{}.resampler, "soxr") << "libsoxr unless the file says otherwise";
}

TEST(Settings, MissingDamagedAndOutOfRangeGiveDefaults) {
  TempDir dir;
  // Each case gives the file's text, whether a note on stderr is expected, and the volume loaded.
  // The "missing" case shows that 19 is the volume given when the file offers no usable one.
  const struct {
    const char* name;
    const char* text;  // null: no file
    bool noted;
    int volume;
  } cases[] = {
      {"missing", nullptr, false, 19},
      {"damaged", "[General\nvolume=\"3\n\x01\x02\x03 ===", true, 19},
      {"out of range", "[General]\nvolume=99\npan=-2\n", true, 19},
      {"good", "[General]\nvolume=4\n", false, 4},
      {"unknown converter", "[General]\nvolume=5\nresampler=linear\n", true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file named after it, so the missing case's path never exists and the
    // files can be loaded again after the loop.
    const std::string path = dir.File(std::string(c.name) + ".conf");
    if (c.text) Write(path, c.text);
    // Stderr is captured around LoadSettings only, so err holds just what loading wrote; it must
    // be non-empty exactly when noted is set.
    testing::internal::CaptureStderr();
    const PlayerSettings s = LoadSettings(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.volume, c.volume);
    EXPECT_EQ(err.empty(), !c.noted) << err;
    if (c.noted) {
      // rfind(prefix, 0) == 0 is a starts-with test: the note must begin with the program's name
      // and the full path.
      EXPECT_EQ(err.rfind("mvplayer: settings file " + path, 0), 0u) << err;
    }
  }
  // In the same file, volume=99 is refused, giving 19, while pan=-2 is still loaded.
  EXPECT_EQ(LoadSettings(dir.File("out of range.conf")).pan, -2) << "the good values are kept";
  testing::internal::CaptureStderr();
  // This load writes a note again; it is captured and dropped to keep the test's output quiet.
  EXPECT_EQ(LoadSettings(dir.File("unknown converter.conf")).resampler, "soxr");
  testing::internal::GetCapturedStderr();
}

// Slow and Fast are stored as the numbers files written by earlier versions hold, and read
// back from them; anything else reads as normal speed.
TEST(Settings, SpeedKeepsItsStoredNumbers) {
  TempDir dir;
  const struct {
    const char* line;
    PlaySpeed speed;
    bool written;  // what SaveSettings writes for that speed
  } cases[] = {
      {"speed=-1", PlaySpeed::kSlow, true},    {"speed=0", PlaySpeed::kNormal, true},
      {"speed=1", PlaySpeed::kFast, true},     {"speed=2", PlaySpeed::kNormal, false},
      {"speed=slow", PlaySpeed::kNormal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = dir.File("read.conf");
    Write(path, std::string("[General]\n") + c.line + "\n");
    // The captured stderr is dropped, so whether speed=2 or speed=slow produces a note is not
    // checked here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadSettings(path).speed, c.speed);
    testing::internal::GetCapturedStderr();
    // Only the three speeds with a stored number are saved. Normal is written as speed=0, so the
    // speed=2 and speed=slow rows have no line to look for.
    if (!c.written) continue;
    PlayerSettings settings;
    settings.speed = c.speed;
    const std::string written = dir.File("written.conf");
    ASSERT_TRUE(SaveSettings(written, settings));
    std::ifstream in(written);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // For example, kSlow must give the line "speed=-1" followed by a newline.
    EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;
  }
}

TEST(Settings, TheFileIsInTheUsersConfigurationFolder) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because a later setenv may overwrite the string that getenv pointed to.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(SettingsFilePath(), "/tmp/xdg-test/mvplayer/mvplayer.conf");
  unsetenv("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME unset, the path falls back to $HOME/.config. This check needs HOME set in
  // the environment.
  EXPECT_EQ(SettingsFilePath(), std::string(std::getenv("HOME")) + "/.config/mvplayer/mvplayer.conf");
  // If the variable was unset before the test, it stays unset after the unsetenv above.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

class WindowSettings : public PlayerTest {};

TEST_F(WindowSettings, TheControlsTakeThemAndClosingWritesThem) {
  const std::string path = dir_.File("cfg/mvplayer.conf");
  PlayerSettings s;
  s.volume = 10;
  s.pan = 4;
  s.loop = true;
  s.speed = PlaySpeed::kSlow;
  ASSERT_TRUE(SaveSettings(path, s));
  // The path is set before Start so the window opens with these saved values.
  state_.SettingsFile = path;
  Start();
  EXPECT_EQ(state_.VolumeSlider->Value(), 10);
  EXPECT_EQ(App().mypan->Value(), 4);
  EXPECT_TRUE(App().mylop->Selected());
  EXPECT_EQ(App().mylop->Text(), ">Loop<");
  EXPECT_TRUE(state_.Transport.LoopMode);
  EXPECT_TRUE(App().mydivdue->Selected());
  EXPECT_EQ(state_.Transport.Speed, PlaySpeed::kSlow);
  EXPECT_FALSE(App().myperdue->Enabled()) << "Slow and Fast exclude each other";

  // Only volume and loop change here. After the close, the reloaded file must show volume 15 and
  // loop off, while the untouched pan 4 and Slow are written back unchanged.
  App().MoveSlider(state_.VolumeSlider, 15);
  App().Press(App().mylop);
  Emit(WindowClose, state_.MainWindow.get());
  ASSERT_EQ(exits_.size(), 1u);
  const PlayerSettings back = LoadSettings(path);
  EXPECT_EQ(back.volume, 15);
  EXPECT_EQ(back.pan, 4);
  EXPECT_FALSE(back.loop);
  EXPECT_EQ(back.speed, PlaySpeed::kSlow);
}

}  // namespace

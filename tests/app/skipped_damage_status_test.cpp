// The window's word on damage a decoder skipped and played on past: the status line says it
// while the file plays on, in the command line's words, with the file's name.
#include <QTest>
#include <gtest/gtest.h>

#include "app/t_app.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_window.h"
#include "player_fixture.h"
#include "support/codecs/mp3_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

class SkippedDamageStatus : public PlayerTest {
 protected:
  std::string Status() const { return state_.MainWindow->StatusText(); }
};

TEST_F(SkippedDamageStatus, TheStatusLineSaysWhereTheDamageWasWhileItPlaysOn) {
  Start();
  QuietTimer();
  // Four seconds of MP3 with 30 KB of garbage between two frames at 40 %.
  Mp3Encoding e;
  e.frames = 4 * 44100;
  const std::vector<uint8_t> file = EncodeMp3(e);
  const std::vector<int64_t> frames = Mp3FrameOffsets(file);
  ASSERT_GT(frames.size(), 100u);
  const auto at = static_cast<std::ptrdiff_t>(frames[frames.size() * 2 / 5]);
  std::vector<uint8_t> damaged(file.begin(), file.begin() + at);
  const std::vector<uint8_t> garbage = Garbage(30 * 1024, 4);
  damaged.insert(damaged.end(), garbage.begin(), garbage.end());
  damaged.insert(damaged.end(), file.begin() + at, file.end());
  answer_ = (dir_.path() / "damaged.mp3").string();
  ASSERT_TRUE(WriteFile(answer_, damaged));
  Click(App().myload);
  Mix(44100);  // one second: before the damage
  Ticks(3);
  EXPECT_EQ(Status().find("damaged"), std::string::npos) << Status();
  Mix(44100 * 3 / 2);  // past it, still playing
  Ticks(3);
  EXPECT_EQ(App().myplay->Text(), "Pause") << "it plays on";
  EXPECT_EQ(Status(), "\"damaged.mp3\": damaged at 00:00:01; played on past it");
}

}  // namespace

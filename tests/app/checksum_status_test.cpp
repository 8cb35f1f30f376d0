// The window's word on a lossless file that played from its start to its end: "Verified" when
// its decoded audio matched the MD5 it stores, a message when it did not, nothing otherwise.
#include <QTest>
#include <gtest/gtest.h>

#include "app/t_app.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_window.h"
#include "player_fixture.h"
#include "support/codecs/flac_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

class ChecksumStatus : public PlayerTest {
 protected:
  std::string Status() const { return state_.MainWindow->StatusText(); }
  // A one-second FLAC in the scratch folder, its STREAMINFO MD5 edited when `damaged`.
  std::string Flac(const std::string& name, bool damaged) {
    FlacEncoding e;
    e.frames = 44100;
    std::vector<uint8_t> file = EncodeFlac(e);
    if (damaged) file[4 + 4 + 18 + 3] ^= 0x20;
    const std::string path = (dir_.path() / name).string();
    EXPECT_TRUE(WriteFile(path, file));
    return path;
  }
};

TEST_F(ChecksumStatus, SaysWhetherAFilePlayedThroughMatchedItsChecksum) {
  Start();
  QuietTimer();
  // A WAV stores no checksum: nothing is said of one.
  answer_ = ConstantWav("plain.wav", 4410);
  Click(App().myload);
  Mix(44100);
  Ticks(3);
  ASSERT_EQ(App().myplay->Text(), "Play");
  EXPECT_EQ(Status().find("checksum"), std::string::npos);
  EXPECT_EQ(Status().find("Verified"), std::string::npos);
  const struct {
    const char* name;
    bool damaged;
    const char* said;
  } cases[] = {
      {"intact.flac", false, "Verified \"intact.flac\""},
      {"edited.flac", true, "\"edited.flac\": the decoded audio does not match its checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_ = Flac(c.name, c.damaged);
    Click(App().myload);
    Mix(2 * 44100);  // past its end
    Ticks(3);
    ASSERT_EQ(App().myplay->Text(), "Play");
    EXPECT_EQ(Status(), c.said);
  }
}

}  // namespace

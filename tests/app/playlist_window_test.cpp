// A playlist in the window: opened as a file is (Open, an argument, a drop, the bus all come to
// OpenAudio or OpenQueue), it becomes a queue of the files it names, and the status line says
// what it left out; a list that names itself does not play and says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "player_fixture.h"
#include "platform/gui/gui_window.h"

namespace fs = std::filesystem;

namespace {

class PlaylistWindow : public PlayerTest {
 protected:
  std::string List(const std::string& name, const std::string& text) {
    const std::string path = dir_.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(PlaylistWindow, APlaylistOpensAsAQueueOfItsEntries) {
  Start();
  QuietTimer();
  const std::string a = ConstantWav("a.wav", 4410);
  const std::string b = ConstantWav("b.wav", 4410);
  const std::string list = List("list.m3u", "#EXTM3U\r\nb.wav\r\ngone.wav\r\n" + a + "\r\n");
  ASSERT_EQ(App().OpenAudio(list, 0), 0);
  ASSERT_TRUE(SettleQueue());
  EXPECT_EQ(state_.CurrentFile, b);
  std::vector<std::string> queued;
  for (size_t i = 0; i < state_.Queue.Queue().Count(); ++i) queued.push_back(state_.Queue.Queue().Entry(i).path);
  EXPECT_EQ(queued, (std::vector<std::string>{b, a}));
  EXPECT_EQ(state_.MainWindow->StatusText(), "1 file left out: \"gone.wav\": No such file or directory");

  // A list that names itself: nothing plays instead of what played.
  const std::string self = List("self.pls", "[playlist]\nFile1=self.pls\n");
  EXPECT_EQ(App().OpenAudio(self, 0), 0);  // read on a thread of its own: said when read
  ASSERT_TRUE(SettleQueue());
  EXPECT_EQ(state_.CurrentFile, b);
  EXPECT_EQ(state_.MainWindow->StatusText(), "Cannot play \"self.pls\": the playlist names itself");
}

}  // namespace

// The play queue: what becomes the queue (files named, folders in natural order with one level
// of subfolders, unplayable files left out and said so), how the window follows it (title
// "n/N", next and previous by key and over the bus, a gapless join), and Metadata per track.
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/mpris_service.h"
#include "app/player.h"
#include "app/queue_builder.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/gapless_cue.h"
#include "engine/frontend/engine_init.h"
#include "mpris_client.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_shortcut.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"
#include "player_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace fs = std::filesystem;

namespace {

std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

void Wav(const std::string& path, int64_t frames = 100) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(WriteFile(path, MakeWav({}, Pcm16(TestPattern16(frames, 2, 3)))));
}

void Junk(const std::string& path) { ASSERT_TRUE(WriteFile(path, std::vector<uint8_t>(300, 0x42))); }

TEST(NaturalOrder, NumbersCompareByValue) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"2 - x.wav", "10 - y.wav", true}, {"10 - y.wav", "2 - x.wav", false}, {"CD1", "CD2", true},
      {"CD2", "cd10", true},             {"a.wav", "B.wav", true},          {"track 02", "track 2", true},
      {"track 2", "track 02", false},    {"x", "x", false},                 {"x1y", "x1z", true},
  };
  for (const auto& c : cases) EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(BuildQueue, FoldersFilesAndWhatIsLeftOut) {
  MvDecodingInit();
  TempDir dir;
  const std::string album = dir.File("album");
  Wav(album + "/10 - y.wav");
  Wav(album + "/2 - x.wav");
  Junk(album + "/notes.txt");
  Wav(album + "/CD2/1 - c.wav");
  Wav(album + "/CD1/b.wav");
  Wav(album + "/CD1/a.wav");
  Wav(album + "/CD1/deeper/z.wav");  // any depth, after the files of its parent
  Wav(album + "/.hidden.wav");
  Wav(album + "/.hidden/h.wav");
  fs::create_directory_symlink("..", album + "/CD1/deeper/up");  // a loop back to album
  fs::create_directory_symlink(album + "/CD2", dir.File("cd2-link"));
  Wav(dir.File("single.wav"));
  Junk(dir.File("junk.bin"));
  const struct {
    const char* name;
    std::vector<std::string> inputs;
    std::vector<std::string> order;  // paths relative to dir
    std::string message;
  } cases[] = {
      {"a folder",
       {album},
       {"album/2 - x.wav", "album/10 - y.wav", "album/CD1/a.wav", "album/CD1/b.wav", "album/CD1/deeper/z.wav",
        "album/CD2/1 - c.wav"},
       "1 file left out: \"notes.txt\": "},
      {"a folder through a link", {dir.File("cd2-link")}, {"cd2-link/1 - c.wav"}, ""},
      {"files in the order given",
       {dir.File("single.wav"), dir.File("junk.bin"), album + "/notes.txt", album + "/2 - x.wav"},
       {"single.wav", "album/2 - x.wav"},
       "2 files left out: \"junk.bin\": "},
      {"a missing file", {dir.File("gone.wav"), dir.File("single.wav")}, {"single.wav"}, "1 file left out: \"gone.wav\": "},
      {"nothing playable", {dir.File("junk.bin")}, {}, "1 file left out: \"junk.bin\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QueueFiles q = BuildQueue(c.inputs);
    std::vector<std::string> got;
    for (const QueueEntry& e : q.entries) got.push_back(fs::path(e.path).lexically_relative(dir.path()).string());
    EXPECT_EQ(got, c.order);
    const std::string message = LeftOutMessage(q.leftOut);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    if (!c.message.empty()) {
      EXPECT_GT(message.size(), c.message.size()) << "the reason follows";
    }
  }
  EXPECT_EQ(LeftOutMessage({}), "");
  EXPECT_EQ(LeftOutMessage({{"a/x.txt", "not music"}}, 7), "Queue limited to 100000 files; 7 more left out; "
                                                           "1 file left out: \"x.txt\": not music");
}

class QueuePlayback : public PlayerTest {
 protected:
  // Three files of one second, each of its own constant value.
  void StartThree() {
    files_ = {ConstantWav("1 - a.wav", 44100, 1000, 1000), ConstantWav("2 - b.wav", 44100, 2000, 2000),
              ConstantWav("3 - c.wav", 44100, 3000, 3000)};
    state_.StartFile = files_[0];
    state_.StartQueue = {files_[1], files_[2]};
    Start();
    QuietTimer();
    ASSERT_NE(state_.CurrentChannel, nullptr);
  }
  std::string Title() { return state_.MainWindow->Text(); }
  // Ticks until the queue has cued the next file on the channel (loaded on a thread of its own).
  bool TickUntilCued() {
    for (int i = 0; i < 2000; ++i) {
      Ticks(1);
      if (state_.CurrentChannel && ChannelCuedCount(*state_.CurrentChannel) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::vector<std::string> files_;
};

TEST_F(QueuePlayback, KeysGoToTheNextAndPreviousFile) {
  StartThree();
  EXPECT_EQ(state_.CurrentFile, files_[0]);
  EXPECT_EQ(Title(), "MV Player - 1 - a (1/3)");
  Emit(GadgetAction, App().keyNext);
  EXPECT_EQ(state_.CurrentFile, files_[1]);
  EXPECT_EQ(Title(), "MV Player - 2 - b (2/3)");
  Emit(GadgetAction, App().keyNext);
  EXPECT_EQ(Title(), "MV Player - 3 - c (3/3)");
  EXPECT_FALSE(App().CanGoNext());
  Emit(GadgetAction, App().keyNext);  // the last: nothing further
  EXPECT_EQ(state_.CurrentFile, files_[2]);
  Emit(GadgetAction, App().keyPrevious);  // within its first 3 seconds: the one before
  EXPECT_EQ(state_.CurrentFile, files_[1]);
  EXPECT_TRUE(App().CanGoPrevious());

  // Later than 3 seconds into a file, Previous starts it again.
  const std::string longFile = ConstantWav("4 - long.wav", 10 * 44100);
  ASSERT_EQ(App().OpenQueue({files_[0], longFile}, false), 0);
  ASSERT_TRUE(SettleQueue());
  Emit(GadgetAction, App().keyNext);
  ASSERT_EQ(state_.CurrentFile, longFile);
  SeekChannel(state_.CurrentChannel, 5 * 44100, kUnitFrames);
  Emit(GadgetAction, App().keyPrevious);
  EXPECT_EQ(state_.CurrentFile, longFile);
  EXPECT_LT(GetChannelPosition(state_.CurrentChannel, kUnitMilliseconds), 1000);
}

TEST_F(QueuePlayback, AFileEndsIntoTheNextWithoutAGap) {
  StartThree();
  ASSERT_TRUE(TickUntilCued());
  std::vector<float> out;
  for (int i = 0; i < 60 && state_.CurrentFile == files_[0]; ++i) {
    const std::vector<float> block = Mix(1024);
    out.insert(out.end(), block.begin(), block.end());
    Ticks(1);
  }
  EXPECT_EQ(state_.CurrentFile, files_[1]);
  EXPECT_EQ(Title(), "MV Player - 2 - b (2/3)");
  EXPECT_TRUE(state_.CurrentChannel->Playing());
  // From the first frame (no lead-in), every frame is the first file's value, then the second's:
  // none silent.
  const float first = static_cast<float>(1000 * 3.051850947599719e-05);  // sample * (1/32767)
  const float second = static_cast<float>(2000 * 3.051850947599719e-05);
  size_t k = 0;
  while (k < out.size() && out[k] == first) ++k;
  EXPECT_EQ(k, 2u * 44100) << "the whole first file";
  for (; k < out.size(); ++k) ASSERT_EQ(out[k], second) << "frame " << k / 2;
}

TEST_F(QueuePlayback, AFolderGivenPlaysInOrderAndSaysWhatWasLeftOut) {
  Start();
  QuietTimer();
  const std::string album = dir_.File("album");
  fs::create_directories(album + "/CD1");
  fs::rename(ConstantWav("10 - y.wav", 4410), album + "/10 - y.wav");
  fs::rename(ConstantWav("2 - x.wav", 4410), album + "/2 - x.wav");
  fs::rename(ConstantWav("a.wav", 4410), album + "/CD1/a.wav");
  fs::rename(JunkFile("notes.txt"), album + "/notes.txt");
  ASSERT_EQ(App().OpenQueue({album}, false), 0);
  ASSERT_TRUE(SettleQueue());
  EXPECT_EQ(Name(state_.CurrentFile), "2 - x.wav");
  EXPECT_EQ(Title(), "MV Player - 2 - x (1/3)");
  EXPECT_EQ(state_.MainWindow->StatusText().rfind("1 file left out: \"notes.txt\": ", 0), 0u)
      << state_.MainWindow->StatusText();
  // --enqueue adds to the end; a file on its own (a preset, OpenUri) is a queue of one.
  ASSERT_EQ(App().OpenQueue({ConstantWav("extra.wav", 4410)}, true), 0);
  ASSERT_TRUE(SettleQueue());
  EXPECT_EQ(Title(), "MV Player - 2 - x (1/4)");
  EXPECT_EQ(state_.Queue.Queue().Entry(3).path, dir_.File("extra.wav"));
  ASSERT_EQ(App().OpenAudio(dir_.File("extra.wav"), 0), 0);
  EXPECT_EQ(Title(), "MV Player - extra");
  EXPECT_EQ(state_.Queue.Count(), 1u);
  // Nothing playable: the window stays as it was.
  EXPECT_EQ(App().OpenQueue({JunkFile("junk.bin"), JunkFile("junk2.bin")}, false), 0);
  ASSERT_TRUE(SettleQueue());
  EXPECT_EQ(state_.CurrentFile, dir_.File("extra.wav"));
  EXPECT_EQ(state_.MainWindow->StatusText().rfind("2 files left out: \"junk.bin\"", 0), 0u);
}

// A folder of twenty thousand files: the first one plays while the rest is still being read,
// the window answers a key meanwhile, and the queue fills in the window's order.
TEST_F(QueuePlayback, AHugeFolderPlaysBeforeItIsReadAndKeysWorkMeanwhile) {
  const std::string folder = dir_.File("huge");
  fs::create_directory(folder);
  const std::vector<uint8_t> wav = MakeWav({}, Pcm16(TestPattern16(4410, 2, 3)));
  constexpr size_t kFiles = 20000;
  for (size_t i = 1; i <= kFiles; ++i) {
    ASSERT_TRUE(WriteFile(folder + "/" + std::to_string(i) + ".wav", wav));
  }
  state_.StartFile = folder;
  StartPlayer(state_);  // without waiting for the folder to be read, as the window does
  QuietTimer();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!state_.CurrentChannel && std::chrono::steady_clock::now() < deadline) {
    App().PollQueueBuild();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(state_.CurrentChannel, nullptr);
  EXPECT_TRUE(App().QueueBuilding()) << "the first file plays before the folder is read";
  EXPECT_EQ(Name(state_.CurrentFile), "1.wav");
  EXPECT_EQ(App().myplay->Text(), "Pause");
  const std::vector<float> heard = Mix(1024);
  EXPECT_NE(std::count(heard.begin(), heard.end(), 0.0f), static_cast<std::ptrdiff_t>(heard.size())) << "silence";
  // A key while the folder is read: Space pauses at once.
  Emit(GadgetAction, App().keyPlay);
  EXPECT_EQ(App().myplay->Text(), "Play");
  EXPECT_TRUE(App().QueueBuilding());
  ASSERT_TRUE(SettleQueue());
  ASSERT_EQ(state_.Queue.Count(), kFiles);
  EXPECT_EQ(Name(state_.Queue.Queue().Entry(9).path), "10.wav");
  EXPECT_EQ(Name(state_.Queue.Queue().Entry(kFiles - 1).path), "20000.wav");
  EXPECT_EQ(state_.CurrentFile, state_.Queue.Queue().Entry(0).path);
  EXPECT_EQ(Title(), "MV Player - 1 (1/20000)");
}

// Files that look like music by their first bytes but fail when loaded are passed over when
// their turn comes, and the status bar counts them as files left out.
TEST_F(QueuePlayback, FilesThatFailWhenLoadedAreSkippedAndCounted) {
  // A WAV header that promises PCM with 0 channels: taken by its first bytes, refused by the loader.
  WavLayout noChannels;
  noChannels.channels = 0;
  const std::string bad1 = dir_.File("2 - bad.wav");
  const std::string bad2 = dir_.File("3 - bad.wav");
  ASSERT_TRUE(WriteFile(bad1, MakeWav(noChannels, std::vector<uint8_t>(400, 0))));
  ASSERT_TRUE(WriteFile(bad2, MakeWav(noChannels, std::vector<uint8_t>(400, 0))));
  const std::string a = ConstantWav("1 - a.wav", 4410);
  const std::string d = ConstantWav("4 - d.wav", 4410);
  state_.StartFile = bad1;  // the first playable one starts: bad1 is left out at once
  state_.StartQueue = {a, bad2, d};
  Start();
  QuietTimer();
  ASSERT_NE(state_.CurrentChannel, nullptr);
  EXPECT_EQ(state_.CurrentFile, a);
  EXPECT_EQ(state_.MainWindow->StatusText(), "1 file left out: \"2 - bad.wav\": WAV: 0 channels");
  // bad2's turn: skipped when the chain loads it, d joins on.
  for (int i = 0; i < 400 && state_.CurrentFile != d; ++i) {
    Mix(1024);
    Ticks(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(state_.CurrentFile, d);
  EXPECT_EQ(state_.MainWindow->StatusText().rfind("1 file left out: \"3 - bad.wav\": WAV: 0 channels", 0), 0u)
      << state_.MainWindow->StatusText();
}

TEST_F(QueuePlayback, TheBusGoesToTheNextFileAndItsMetadataFollows) {
  MprisClient client;
  if (!client.Connected()) GTEST_SKIP() << "no session bus: run the test under dbus-run-session";
  StartThree();
  ASSERT_NE(state_.Media, nullptr);
  EXPECT_EQ(client.Get(kPlayerInterface, "CanGoNext"), QVariant(true));
  EXPECT_EQ(client.Get(kPlayerInterface, "CanGoPrevious"), QVariant(false));
  client.Call(kPlayerInterface, "Next");
  EXPECT_EQ(state_.CurrentFile, files_[1]);
  QVariant meta = client.Get(kPlayerInterface, "Metadata");
  QVariantMap m = meta.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(meta.value<QDBusArgument>()) : meta.toMap();
  EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 2);
  EXPECT_EQ(m.value("xesam:title").toString(), "2 - b.wav");
  EXPECT_EQ(m.value("mpris:length").toLongLong(), 1000000);
  const QString firstId = m.value("mpris:trackid").value<QDBusObjectPath>().path();
  EXPECT_EQ(client.Get(kPlayerInterface, "CanGoPrevious"), QVariant(true));
  client.Call(kPlayerInterface, "Previous");
  EXPECT_EQ(state_.CurrentFile, files_[0]);
  meta = client.Get(kPlayerInterface, "Metadata");
  m = meta.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(meta.value<QDBusArgument>()) : meta.toMap();
  EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 1);
  EXPECT_NE(m.value("mpris:trackid").value<QDBusObjectPath>().path(), firstId) << "each track its own id";
}

}  // namespace

// What a start gets back of the last one: the queue, its entry, the position and paused or
// playing, across a close and across SIGTERM, with the settings changed just before; and
// folders on the command line, in the window's order.
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/mpris_service.h"
#include "app/queue_builder.h"
#include "app/session_store.h"
#include "engine/frontend/engine_init.h"
#include "mpris_client.h"
#include "player_fixture.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

namespace {

// Interface name for the Tracks property and the GoTo call below, next to kPlayerInterface.
const QString kTrackList = QStringLiteral("org.mpris.MediaPlayer2.TrackList");

// Reads a whole file as text; used below to look for a saved setting in the settings file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A save and load keep every field; a damaged file is refused with one line on stderr; an empty
// queue removes the file.
TEST(SessionStore, WrittenAndReadBackAndDamageRefused) {
  TempDir dir;
  const std::string path = dir.File("cfg/session");
  PlayerSession s;
  QueueEntry odd;
  // A tab inside the path comes back as it was, while the tab in the title comes back as a space
  // ("T\title" reads back as "T itle").
  odd.path = "/music/a\tb.flac";
  odd.title = "T\title";
  odd.performer = "P";
  odd.startFrame = 10;
  odd.endFrame = 20;
  s.entries = {EntryOf("/music/x.flac"), odd};
  s.current = 1;
  s.positionMs = 1234;
  s.paused = true;
  ASSERT_TRUE(SaveSession(path, s));
  const std::optional<PlayerSession> back = LoadSession(path);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->entries.size(), 2u);
  EXPECT_EQ(back->entries[0], EntryOf("/music/x.flac"));
  EXPECT_EQ(back->entries[1].path, odd.path);
  EXPECT_EQ(back->entries[1].title, "T itle");
  EXPECT_EQ(back->entries[1].startFrame, 10);
  EXPECT_EQ(back->entries[1].endFrame, 20);
  EXPECT_EQ(back->current, 1u);
  EXPECT_EQ(back->positionMs, 1234);
  EXPECT_TRUE(back->paused);
  // After a save, no file named path.tmp-<pid> may remain.
  EXPECT_FALSE(fs::exists(path + ".tmp-" + std::to_string(getpid()))) << "no temporary file left";

  // Each of these texts must make LoadSession return nothing and print exactly one stderr line
  // that names the session file.
  const struct {
    const char* name;
    std::string text;
  } damaged[] = {{"random bytes", std::string("\x01\x02\xff garbage", 12)},
                 {"unknown line", "mvplayer session 1\nwhat 3\n"},
                 {"bad entry", "mvplayer session 1\nentry x y\n"}};
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << d.text;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadSession(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("session file"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // A default PlayerSession has no entries, so the save succeeds but leaves no file at path.
  ASSERT_TRUE(SaveSession(path, PlayerSession{}));
  EXPECT_FALSE(fs::exists(path)) << "an empty queue leaves no session";
}

class SessionAcrossStarts : public PlayerTest {};

// The first run is set to entry 2, 7 s, paused, with a new volume, then gets SIGTERM; the second
// run, given no files, must come back in that state.
TEST_F(SessionAcrossStarts, TheQueueEntryPositionAndPauseComeBackAfterSigterm) {
  MprisClient client;
  if (!client.Connected()) GTEST_SKIP() << "no session bus: run the test under dbus-run-session";
  std::vector<std::string> files;
  for (const char* n : {"1 - a.wav", "2 - b.wav", "3 - c.wav"}) files.push_back(ConstantWav(n, 20 * 44100));
  // Offscreen Qt needs no display, and the config home under the test dir puts mvplayer.conf and
  // session in dir_/config/mvplayer.
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir_.File("config")};
  // The window is up once its MPRIS name is on the bus and PlaybackStatus can be read, checked for
  // up to 30 s.
  const auto windowUp = [&] {
    return MprisClient::RunUntil(
        [&] {
          return client.Bus().interface()->isServiceRegistered(kMprisService).value() &&
                 client.Get(kPlayerInterface, "PlaybackStatus").isValid();
        },
        30000);
  };
  {
    Child first({MV_PLAYER, files[0], files[1], files[2]}, env);
    ASSERT_TRUE(windowUp());
    // The files given are read on a thread of the window's own: the queue fills meanwhile.
    ASSERT_TRUE(MprisClient::RunUntil(
        [&] { return qdbus_cast<QList<QDBusObjectPath>>(client.Get(kTrackList, "Tracks").value<QDBusArgument>()).size() == 3; },
        30000));
    const QList<QDBusObjectPath> tracks =
        qdbus_cast<QList<QDBusObjectPath>>(client.Get(kTrackList, "Tracks").value<QDBusArgument>());
    ASSERT_EQ(tracks.size(), 3);
    ASSERT_EQ(client.Call(kTrackList, "GoTo", {QVariant::fromValue(tracks[1])}).type(), QDBusMessage::ReplyMessage);
    QVariant meta = client.Get(kPlayerInterface, "Metadata");
    // SetPosition needs the current track's id; its position is in microseconds, so 7000000 is 7
    // s.
    const QDBusObjectPath id = qdbus_cast<QVariantMap>(meta.value<QDBusArgument>()).value("mpris:trackid").value<QDBusObjectPath>();
    client.Call(kPlayerInterface, "SetPosition", {QVariant::fromValue(id), qlonglong(7000000)});
    client.Call(kPlayerInterface, "Pause");
    client.Set(kPlayerInterface, "Volume", 0.42);
    // At once: the debounced save has not come yet; the signal writes it.
    first.Signal(SIGTERM);
    const ChildResult r = first.Wait();
    // Exiting with 128 + SIGTERM means the program handled the signal instead of being killed by
    // it.
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  }
  // The volume set just before SIGTERM must be in the settings file as "volume=8".
  EXPECT_NE(ReadAll(dir_.File("config/mvplayer/mvplayer.conf")).find("volume=8"), std::string::npos);
  ASSERT_TRUE(fs::exists(dir_.File("config/mvplayer/session")));

  Child second({MV_PLAYER}, env);
  ASSERT_TRUE(windowUp());
  ASSERT_TRUE(MprisClient::RunUntil([&] { return client.Get(kPlayerInterface, "PlaybackStatus").toString() == "Paused"; },
                                    10000));
  const QVariantMap m = qdbus_cast<QVariantMap>(client.Get(kPlayerInterface, "Metadata").value<QDBusArgument>());
  EXPECT_EQ(m.value("xesam:title").toString(), "2 - b.wav");
  EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 2);
  const qlonglong position = client.Get(kPlayerInterface, "Position").toLongLong();
  // 6.9 to 7.3 s around the 7 s that was set, in microseconds.
  EXPECT_GE(position, 6900000);
  EXPECT_LE(position, 7300000);
  // All three entries come back, not only the current one.
  EXPECT_EQ(qdbus_cast<QList<QDBusObjectPath>>(client.Get(kTrackList, "Tracks").value<QDBusArgument>()).size(), 3);
  second.Signal(SIGTERM);
  second.Wait();
}

// Folders on the command line: in the window's order, to any depth; one without music refused.
TEST_F(SessionAcrossStarts, FoldersRenderInTheWindowsOrder) {
  // Files in a folder sort by number, so 2.wav comes before 10.wav. The subfolder CD2 follows the
  // parent's own files, and x.wav, which is not a folder, passes through unchanged.
  const std::string album = dir_.File("album");
  fs::create_directories(album + "/CD2");
  fs::rename(ConstantWav("10.wav", 4410, 100, 100), album + "/10.wav");
  fs::rename(ConstantWav("2.wav", 4410, 200, 200), album + "/2.wav");
  fs::rename(ConstantWav("1.wav", 4410, 300, 300), album + "/CD2/1.wav");
  fs::create_directories(dir_.File("empty"));
  MvDecodingInit();
  const std::vector<std::string> expanded = ExpandFolders({album, dir_.File("x.wav")}, nullptr);
  ASSERT_EQ(expanded.size(), 4u);
  EXPECT_EQ(fs::path(expanded[0]).filename(), "2.wav");
  EXPECT_EQ(fs::path(expanded[1]).filename(), "10.wav");
  EXPECT_EQ(fs::path(expanded[2]).filename(), "1.wav");
  EXPECT_EQ(expanded[3], dir_.File("x.wav"));
  std::string problem;
  // A folder with nothing playable yields no files and sets problem to a "cannot open" message.
  EXPECT_TRUE(ExpandFolders({dir_.File("empty")}, &problem).empty());
  EXPECT_EQ(problem, "cannot open " + dir_.File("empty") + ": no playable file in it");

  ChildResult r = RunChild({MV_PLAYER, "--render", dir_.File("out.wav"), album});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // 3 files × 4410 frames × 8 bytes is at least 105,840 bytes, so no file was dropped.
  EXPECT_GE(fs::file_size(dir_.File("out.wav")), 3u * 4410 * 8) << "all three files";
  r = RunChild({MV_PLAYER, "--render", dir_.File("out2.wav"), dir_.File("empty")});
  // Exit 2, the code the renderer also gives for a bad --replaygain value.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("no playable file in it"), std::string::npos) << r.err;
  // The now-playing line is "[index/total]" followed by the file name only, without its folder.
  EXPECT_EQ(NowPlayingLine(2, 12, album + "/2.wav"), "[2/12] 2.wav");
}

}  // namespace

// Every place that opens a name from outside opens only a regular file, and refuses anything
// else at once with a reason: the file to play (--info, --play, --render, a queue's entries), a
// WavPack file's correction file, the settings and the preset list. A FIFO would block open()
// until a writer came, /dev/zero never ends, a folder never reads, a link loop never resolves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/preset_list.h"
#include "app/queue_builder.h"
#include "app/settings_store.h"
#include "app/run_command_line.h"
#include "support/codecs/wavpack_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

// A hang is the fault these tests look for: the process ends with SIGALRM instead of waiting
// for the suite's time-out.
class Watchdog {
 public:
  Watchdog() { ::alarm(60); }
  ~Watchdog() { ::alarm(0); }
};

enum class Kind { Fifo, DevZero, Folder, LinkLoop, Kmsg };

struct Special {
  const char* name;
  Kind kind;
};

const Special kSpecials[] = {
    {"a FIFO", Kind::Fifo},
    {"a link to /dev/zero", Kind::DevZero},
    {"a folder", Kind::Folder},
    {"a link to itself", Kind::LinkLoop},
    {"a link to /proc/kmsg", Kind::Kmsg},  // a "regular" file of size 0 that waits for data
};

// Makes the special file at path; false when this machine cannot (no /proc/kmsg to read).
bool Make(Kind kind, const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  switch (kind) {
    case Kind::Fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case Kind::DevZero:
      return ::symlink("/dev/zero", path.c_str()) == 0;
    case Kind::Folder:
      return std::filesystem::create_directory(path, ec);
    case Kind::LinkLoop:
      return ::symlink(path.c_str(), path.c_str()) == 0;
    case Kind::Kmsg:
      return ::access("/proc/kmsg", R_OK) == 0 && ::symlink("/proc/kmsg", path.c_str()) == 0;
  }
  return false;
}

TEST(NonRegularFiles, TheFileToPlayIsRefusedWithALine) {
  Watchdog watchdog;
  TempDir dir;
  const std::string out = dir.File("out.wav");
  for (const Special& s : kSpecials) {
    const std::string path = dir.File("music.wav");
    if (!Make(s.kind, path)) continue;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--info", path},
                                                 std::vector<std::string>{"--play", path},
                                                 std::vector<std::string>{"--render", out, path}}) {
      SCOPED_TRACE(std::string(s.name) + ": " + args[0]);
      const Outcome r = Mvplayer(args);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.err.rfind("mvplayer: cannot open " + path + ": ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    SCOPED_TRACE(std::string(s.name) + ": a queue's entry");
    const QueueFiles queue = BuildQueue({path, dir.File("after.wav")});
    EXPECT_TRUE(queue.entries.empty());
    if (s.kind == Kind::Folder) continue;  // a folder gives its files: none here
    ASSERT_EQ(queue.leftOut.size(), 2u);
    EXPECT_EQ(queue.leftOut[0].path, path);
    EXPECT_FALSE(queue.leftOut[0].why.empty());
  }
}

// The .wv plays alone, lossy, as it does without a correction file; nothing waits.
TEST(NonRegularFiles, AWavPackCorrectionFileThatIsNoFileIsLeftOut) {
  Watchdog watchdog;
  TempDir dir;
  WavPackEncoding hybrid;
  hybrid.hybrid = true;
  hybrid.frames = 4410;
  const WavPackFile encoded = EncodeWavPack(hybrid);
  ASSERT_FALSE(encoded.wv.empty());
  const std::string wv = dir.File("song.wv");
  ASSERT_TRUE(WriteFile(wv, encoded.wv));
  for (const Special& s : kSpecials) {
    if (!Make(s.kind, dir.File("song.wvc"))) continue;
    SCOPED_TRACE(s.name);
    const Outcome r = Mvplayer({"--info", wv});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("WavPack hybrid\n"), std::string::npos) << r.out;
  }
}

TEST(NonRegularFiles, TheSettingsFileGivesTheDefaultsAndALine) {
  Watchdog watchdog;
  TempDir dir;
  const std::string path = dir.File("mvplayer.conf");
  for (const Special& s : kSpecials) {
    if (!Make(s.kind, path)) continue;
    SCOPED_TRACE(s.name);
    testing::internal::CaptureStderr();
    const PlayerSettings loaded = LoadSettings(path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.volume, PlayerSettings{}.volume);
    EXPECT_EQ(err.rfind("mvplayer: settings file " + path + " ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Saving leaves it alone (Qt's writer reads the old file first), with its own line.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveSettings(path, PlayerSettings{}));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("mvplayer: cannot write the settings file " + path + ": ", 0), 0u) << err;
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << "still there";
  }
}

TEST(NonRegularFiles, ALargeOrGarbageSettingsFileGivesTheDefaultsAndALine) {
  Watchdog watchdog;
  TempDir dir;
  const std::string big = "[General]\nvolume=3\n" + std::string(1024 * 1024, ';');
  std::vector<uint8_t> garbage;
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<uint8_t>(i * 7919 >> 3));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"over 1 MB", std::vector<uint8_t>(big.begin(), big.end()), "is larger than 1 MB"},
      {"garbage", garbage, "is damaged"},
      {"a picture", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, "is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".conf");
    ASSERT_TRUE(WriteFile(path, c.bytes));
    testing::internal::CaptureStderr();
    const PlayerSettings loaded = LoadSettings(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.volume, PlayerSettings{}.volume);
    EXPECT_EQ(err, "mvplayer: settings file " + path + " " + c.says + "; using the defaults\n");
  }
}

TEST(NonRegularFiles, ThePresetListKeepsThePresetsAndSaysWhy) {
  Watchdog watchdog;
  TempDir dir;
  const std::string path = dir.File("mv_list.txt");
  PresetArray none{};
  EXPECT_EQ(LoadPresetList(none, path), "") << "no list is normal";
  for (const Special& s : kSpecials) {
    if (!Make(s.kind, path)) continue;
    SCOPED_TRACE(s.name);
    PresetArray presets{};
    presets[0] = "kept";
    EXPECT_NE(LoadPresetList(presets, path), "");
    EXPECT_EQ(presets[0], "kept");
    EXPECT_NE(AppendToList(path, "/m/x.wav"), "");
  }
}

}  // namespace

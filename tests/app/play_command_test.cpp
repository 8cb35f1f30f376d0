// mvplayer --play: arguments and exit codes. What it plays on the null sink is in
// play_command_sink_test.cpp.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "play_command_fixture.h"
#include "support/child_process.h"
#include "app/commands.h"
#include "support/pulse_monitor.h"
#include "support/temp_dir.h"
#include "support/test_source.h"
#include "support/tone.h"
#include "support/wav_writer.h"

namespace {

bool HasAlsaCards() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec))
    if (entry.path().filename().string().rfind("controlC", 0) == 0) return true;
  return false;
}

TEST_F(PlayCommand, BadArgumentsAndUnplayableFilesExitTwo) {
  const std::string wav = Wav(Sine16(100, 2, 440.0, 0.1));
  const std::string junk = dir_.File("junk.bin");
  WriteFile(junk, std::vector<uint8_t>(300, 0x42));
  std::filesystem::create_directories(dir_.File("empty"));
  const std::vector<std::vector<std::string>> cases = {
      {"--play"},
      {"--play", wav, dir_.File("missing.wav")},  // every file is checked before the first plays
      {"--play", wav, "--volume"},
      {"--play", wav, "--volume", "loud"},
      {"--play", wav, "--rate", "nan"},
      {"--play", wav, "--pan", "1e400"},
      {"--play", wav, "--speed", "2"},
      {"--play", dir_.File("missing.wav")},
      {"--play", dir_.File("empty")},  // a folder without music (folders play as the window queues them)
      {"--play", junk},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {MV_PLAYER};
    argv.insert(argv.end(), args.begin(), args.end());
    const ChildResult r = RunChild(argv);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.exitCode, 2) << joined << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("mvplayer: ", 0), 0u) << joined << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << joined;
  }
}

TEST_F(PlayCommand, WithoutAnOutputDeviceExitsThreeWithOneLine) {
  if (HasAlsaCards()) GTEST_SKIP() << "this machine has sound cards, so there is no way to hide every device";
  const std::string wav = Wav(Sine16(4410, 2, 440.0, 0.1));
  const std::string line = "mvplayer: no audio output device\n";
  // Without --verbose our line is all there is; with it, what ALSA and RtAudio say about the
  // missing devices comes through as well.
  const struct {
    std::vector<std::string> extra;
    bool librariesHeard;
  } cases[] = {{{}, false}, {{"--loop", "--volume", "0.5"}, false}, {{"--verbose"}, true}};
  // Each waits for a device as for a lost server (10 s) before it gives up: all at once.
  std::vector<std::unique_ptr<Child>> children;
  for (const auto& c : cases) {
    std::vector<std::string> argv = {MV_PLAYER, "--play", wav};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    children.push_back(std::make_unique<Child>(
        argv, std::vector<std::string>{"PULSE_SERVER=unix:/nonexistent/mvplayer-no-server", "JACK_NO_START_SERVER=1"}));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.extra.empty() ? "(no options)" : c.extra.front());
    const ChildResult r = children[i]->Wait();
    EXPECT_EQ(r.exitCode, 3) << r.err;
    if (c.librariesHeard) {
      EXPECT_NE(("\n" + r.err).find("\n" + line), std::string::npos) << r.err;
      EXPECT_GT(r.err.size(), line.size()) << r.err;
    } else {
      EXPECT_EQ(r.err, line);
    }
  }
}

}  // namespace

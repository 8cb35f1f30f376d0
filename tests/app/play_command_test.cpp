// mvplayer --play: arguments and exit codes, and, against the private PulseAudio server, what
// reaches the null sink (the same audio --render produces, at the same level), the end of the
// file, Ctrl-C and the terminal's progress line.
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

#include "support/child_process.h"
#include "app/commands.h"
#include "support/pulse_monitor.h"
#include "support/temp_dir.h"
#include "support/test_source.h"
#include "support/tone.h"
#include "support/wav_writer.h"

namespace {

std::vector<float> ReadFloatWav(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<float> samples(b.size() > 44 ? (b.size() - 44) / 4 : 0);
  if (!samples.empty()) std::memcpy(samples.data(), b.data() + 44, samples.size() * 4);
  return samples;
}

bool HasAlsaCards() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec))
    if (entry.path().filename().string().rfind("controlC", 0) == 0) return true;
  return false;
}

class PlayCommand : public testing::Test {
 protected:
  std::string Wav(const std::vector<int16_t>& samples, uint16_t channels = 2, const char* name = "in.wav") {
    WavSpec spec;
    spec.channels = channels;
    const std::string path = dir_.File(name);
    EXPECT_TRUE(WriteFile(path, MakeWav(spec, SamplesToBytes(samples))));
    return path;
  }
  TempDir dir_;
};

TEST_F(PlayCommand, BadArgumentsAndUnplayableFilesExitTwo) {
  const std::string wav = Wav(Sine16(100, 2, 440.0, 0.1));
  const std::string junk = dir_.File("junk.bin");
  WriteFile(junk, std::vector<uint8_t>(300, 0x42));
  const std::vector<std::vector<std::string>> cases = {
      {"--play"},
      {"--play", wav, wav},
      {"--play", wav, "--volume"},
      {"--play", wav, "--volume", "loud"},
      {"--play", wav, "--rate", "nan"},
      {"--play", wav, "--pan", "1e400"},
      {"--play", wav, "--speed", "2"},
      {"--play", dir_.File("missing.wav")},
      {"--play", dir_.path().string()},
      {"--play", junk},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {MV_PLAYER};
    argv.insert(argv.end(), args.begin(), args.end());
    const ChildResult r = RunChild(argv);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.exitCode, 2) << joined << "\n" << r.err;
    EXPECT_TRUE(r.err.rfind("usage: mvplayer --play FILE", 0) == 0 || r.err.rfind("mvplayer: cannot open ", 0) == 0)
        << joined << "\n" << r.err;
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
  for (const auto& c : cases) {
    std::vector<std::string> argv = {MV_PLAYER, "--play", wav};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(argv.size() > 3 ? argv[3] : "(no options)");
    const ChildResult r =
        RunChild(argv, {"PULSE_SERVER=unix:/nonexistent/mvplayer-no-server", "JACK_NO_START_SERVER=1"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    if (c.librariesHeard) {
      EXPECT_NE(("\n" + r.err).find("\n" + line), std::string::npos) << r.err;
      EXPECT_GT(r.err.size(), line.size()) << r.err;
    } else {
      EXPECT_EQ(r.err, line);
    }
  }
}

class PlayOnDevice : public PlayCommand {
 protected:
  void SetUp() override {
    MV_REQUIRE_PULSE_SERVER();
    ASSERT_TRUE(monitor_.ok()) << monitor_.error();
  }
  PulseMonitor monitor_;
};

TEST_F(PlayOnDevice, ExitsZeroAtTheEndOfTheFile) {
  const std::string wav = Wav(Sine16(22050, 2, 1000.0, 0.5));  // 0.5 s
  const auto start = std::chrono::steady_clock::now();
  Child player({MV_PLAYER, "--play", wav});
  const std::vector<float> heard = monitor_.ReadUntil(
      [](const std::vector<float>& b) { return std::abs(ToneAmplitude(b, 0, 1000.0) - 0.5) < 0.01; }, 5.0);
  EXPECT_FALSE(heard.empty()) << "the tone never reached the null sink";
  const ChildResult r = player.Wait();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "") << "the sound libraries stay quiet";
  EXPECT_EQ(r.out, "") << "no progress line when stdout is not a terminal";
  EXPECT_GT(seconds, 0.45);
  EXPECT_LT(seconds, 5.0);
}

TEST_F(PlayOnDevice, CtrlCStopsTheSoundAndExits130) {
  const std::string wav = Wav(Sine16(4410, 2, 1000.0, 0.5));
  Child player({MV_PLAYER, "--play", wav, "--loop"});
  EXPECT_FALSE(monitor_
                   .ReadUntil([](const std::vector<float>& b) { return std::abs(ToneAmplitude(b, 0, 1000.0) - 0.5) < 0.01; },
                              5.0)
                   .empty());
  ASSERT_TRUE(player.Signal(SIGINT));
  const ChildResult r = player.Wait();
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(r.err, "") << "the sound libraries stay quiet";
  // What was on its way to the sink when the player went is heard; then silence, for good.
  EXPECT_FALSE(monitor_.ReadUntil([](const std::vector<float>& b) { return Peak(b) < 1e-3; }, 1.0).empty());
  EXPECT_LT(Peak(monitor_.Read(8820)), 1e-3) << "silent once the player has gone";
}

// What --play sends to the device is what --render writes: the same samples, at the same level.
TEST_F(PlayOnDevice, SoundsTheSameAsRender) {
  const int64_t frames = 44100;
  const std::string wav = Wav(TestPattern16(frames, 2, 7));
  const std::string rendered = dir_.File("rendered.wav");
  for (const char* volume : {"1", "0.5"}) {
    SCOPED_TRACE(std::string("volume ") + volume);
    ASSERT_EQ(RunChild({MV_PLAYER, "--render", rendered, "--volume", volume, "--pan", "-0.5", wav}).exitCode, 0);
    const std::vector<float> reference = ReadFloatWav(rendered);
    ASSERT_GE(reference.size(), size_t(frames * 2));

    monitor_.Flush();
    Child player({MV_PLAYER, "--play", wav, "--volume", volume, "--pan", "-0.5"});
    std::vector<float> recorded;
    for (int i = 0; i < 25; ++i) {  // 2.5 s
      const std::vector<float> block = monitor_.Read(4410);
      recorded.insert(recorded.end(), block.begin(), block.end());
    }
    ASSERT_EQ(player.Wait().exitCode, 0);

    // Find where frame 2205 of the file and the 64 after it were recorded (to 16-bit precision),
    // then compare the rest of the file from there. (The monitor of a sink may show a glitch in
    // the first milliseconds after a new stream joins, while the sink adjusts its latency.)
    const int64_t refStart = 2205;
    const int64_t recordedFrames = static_cast<int64_t>(recorded.size() / 2);
    const auto matchesAt = [&](int64_t at) {
      for (int64_t k = 0; k < 64; ++k)
        for (int c = 0; c < 2; ++c)
          if (std::fabs(recorded[(at + k) * 2 + c] - reference[(refStart + k) * 2 + c]) > 2e-4) return false;
      return true;
    };
    int64_t recStart = -1;
    for (int64_t at = 0; at + 64 < recordedFrames && recStart < 0; ++at)
      if (matchesAt(at)) recStart = at;
    ASSERT_GE(recStart, 0) << "the file was never heard";
    const int64_t offset = recStart - refStart;
    ASSERT_GE(offset, 0);
    ASSERT_LE(static_cast<size_t>((offset + frames) * 2), recorded.size()) << "recording too short";
    double worst = 0, energyRef = 0, energyRec = 0;
    for (int64_t i = refStart * 2; i < frames * 2; ++i) {
      const double ref = reference[i], rec = recorded[offset * 2 + i];
      worst = std::max(worst, std::fabs(ref - rec));
      energyRef += ref * ref;
      energyRec += rec * rec;
    }
    EXPECT_LT(worst, 1.0 / 8192) << "the sink stores 16-bit samples; anything more is a different signal";
    EXPECT_NEAR(energyRec / energyRef, 1.0, 0.001);
  }
}

TEST_F(PlayOnDevice, ShowsOneProgressLineOnATerminal) {
  const std::string wav = Wav(Sine16(88200, 2, 1000.0, 0.2));  // 2 s
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(MV_PLAYER, MV_PLAYER, "--play", wav.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  char buffer[256];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the player has gone
    output.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;

  output.erase(std::remove(output.begin(), output.end(), '\n'), output.end());
  // The terminal turns "\n" into "\r\n": split the line's updates at the carriage returns.
  std::vector<std::string> updates;
  size_t start = 0;
  while ((start = output.find('\r', start)) != std::string::npos) {
    const size_t end = output.find('\r', start + 1);
    const std::string u = output.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    if (!u.empty()) updates.push_back(u);
    start = start + 1;
  }
  ASSERT_FALSE(updates.empty()) << output;
  for (const std::string& u : updates) EXPECT_EQ(u.size(), std::string("00:00:00 / 00:00:02").size()) << u;
  EXPECT_EQ(updates.front(), "00:00:00 / 00:00:02");
  EXPECT_EQ(updates.back(), "00:00:02 / 00:00:02");
  EXPECT_LE(updates.size(), 4u * 3u) << "at most four updates a second";
}

}  // namespace

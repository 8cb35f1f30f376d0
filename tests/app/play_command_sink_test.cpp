// mvplayer --play against the private PulseAudio server: what reaches the null sink (the same
// audio --render produces, at the same level), the end of the file, Ctrl-C and the terminal's
// progress line.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "play_command_fixture.h"
#include "support/child_process.h"
#include "support/codecs/flac_fixture.h"
#include "support/pulse_monitor.h"
#include "support/tone.h"

namespace {

std::vector<float> ReadFloatWav(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The samples follow the `data` chunk's header (after fmt and, for float, fact).
  size_t at = 12;
  while (at + 8 <= b.size() && std::memcmp(&b[at], "data", 4) != 0) {
    uint32_t size = 0;
    std::memcpy(&size, &b[at + 4], 4);
    at += 8 + size + (size & 1);
  }
  const size_t start = std::min(b.size(), at + 8);
  std::vector<float> samples((b.size() - start) / 4);
  if (!samples.empty()) std::memcpy(samples.data(), b.data() + start, samples.size() * 4);
  return samples;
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

// A file cut short while it plays stopped where it broke: exit 1 (incomplete) and why, never 0.
TEST_F(PlayOnDevice, AFileCutShortWhilePlayingIsReportedNotAnEnd) {
  const std::string wav = Wav(Sine16(44100 * 4, 2, 1000.0, 0.5));  // 4 s
  Child player({MV_PLAYER, "--play", wav});
  EXPECT_FALSE(monitor_
                   .ReadUntil([](const std::vector<float>& b) { return std::abs(ToneAmplitude(b, 0, 1000.0) - 0.5) < 0.01; },
                              5.0)
                   .empty());
  // Two and a half seconds' worth of the file are left (the header is 44 bytes).
  ASSERT_EQ(truncate(wav.c_str(), 44 + 44100 * 4 * 5 / 2), 0);
  const ChildResult r = player.Wait();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, wav + ": cut short at 00:00:02 of 00:00:04\n");
}

// A FLAC file overwritten with garbage while it plays (the same size, its second half noise):
// the damage is said with its time and the exit code is 2, as when it was damaged before.
TEST_F(PlayOnDevice, AFlacOverwrittenWhilePlayingIsReportedAsDamaged) {
  FlacEncoding e;
  e.frames = 44100 * 6;  // 6 s of the fixture's signal
  const std::vector<uint8_t> flac = EncodeFlac(e);
  const std::string path = dir_.File("overwritten.flac");
  ASSERT_TRUE(WriteFile(path, flac));
  Child player({MV_PLAYER, "--play", path});
  // Playing: sound reaches the sink.
  EXPECT_FALSE(monitor_
                   .ReadUntil(
                       [](const std::vector<float>& b) {
                         return std::any_of(b.begin(), b.end(), [](float v) { return std::abs(v) > 0.01f; });
                       },
                       5.0)
                   .empty());
  std::vector<uint8_t> changed(flac.begin(), flac.begin() + static_cast<std::ptrdiff_t>(flac.size() * 3 / 5));
  uint32_t x = 77;
  while (changed.size() < flac.size()) changed.push_back(static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24));
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);  // the same file, not a new one
    f.write(reinterpret_cast<const char*>(changed.data()), static_cast<std::streamsize>(changed.size()));
    ASSERT_TRUE(f.good());
  }
  const ChildResult r = player.Wait();
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.err.rfind(path + ": damaged at 00:00:0", 0), 0u) << r.err;
}

// The first of a list cut short while it plays: the list stops there, said as for a single
// file; the files after it are not played as if it had ended.
TEST_F(PlayOnDevice, AListStopsAtTheFileThatWasCutShort) {
  const std::string first = Wav(Sine16(44100 * 4, 2, 1000.0, 0.5), 2, "first.wav");  // 4 s
  const std::string second = Wav(Sine16(44100 * 2, 2, 500.0, 0.5), 2, "second.wav");
  Child player({MV_PLAYER, "--play", first, second});
  EXPECT_FALSE(monitor_
                   .ReadUntil([](const std::vector<float>& b) { return std::abs(ToneAmplitude(b, 0, 1000.0) - 0.5) < 0.01; },
                              5.0)
                   .empty());
  ASSERT_EQ(truncate(first.c_str(), 44 + 44100 * 4 * 5 / 2), 0);
  const ChildResult r = player.Wait();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, first + ": cut short at 00:00:02 of 00:00:04\n");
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

// Three short files given as arguments are heard back to back: each file's level, then the
// next one's from the very next frame, with no silent frame at the joins and each file as
// long as it is.
TEST_F(PlayOnDevice, ThreeFilesPlayBackToBackWithoutAGap) {
  const int64_t frames = 11025;  // a quarter of a second each
  const int16_t values[] = {6000, 9000, 12000};
  std::vector<std::string> args = {MV_PLAYER, "--play"};
  for (int i = 0; i < 3; ++i) {
    const std::string name = "track" + std::to_string(i) + ".wav";
    args.push_back(Wav(std::vector<int16_t>(static_cast<size_t>(frames) * 2, values[i]), 2, name.c_str()));
  }
  monitor_.Flush();
  Child player(args);
  std::vector<float> recorded;
  for (int i = 0; i < 20; ++i) {  // 2 s
    const std::vector<float> block = monitor_.Read(4410);
    recorded.insert(recorded.end(), block.begin(), block.end());
  }
  const ChildResult result = player.Wait();
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "[1/3] track0.wav\n[2/3] track1.wav\n[3/3] track2.wav\n") << "which file plays, as each starts";
  // The level of a frame, as one of the three files, or -1.
  const auto which = [&](size_t frame) {
    for (int i = 0; i < 3; ++i) {
      const double want = values[i] / 32767.0;
      if (std::fabs(recorded[2 * frame] - want) < 1.0 / 8192 && std::fabs(recorded[2 * frame + 1] - want) < 1.0 / 8192) return i;
    }
    return -1;
  };
  const size_t total = recorded.size() / 2;
  // From a few hundred frames into the first file (a new stream's first milliseconds may be
  // lost to the sink), every frame belongs to the files in order until the last one ends.
  size_t k = 0;
  while (k < total && which(k) != 0) ++k;
  ASSERT_LT(k, total) << "the first file was never heard";
  int current = 0;
  int64_t run = 0;
  std::vector<int64_t> lengths;
  for (; k < total; ++k) {
    const int w = which(k);
    if (w == current) {
      ++run;
      continue;
    }
    lengths.push_back(run);
    if (current == 2) break;  // the end of the last file
    ASSERT_EQ(w, current + 1) << "frame " << k << " after file " << current << ": " << recorded[2 * k];
    current = w;
    run = 1;
  }
  ASSERT_EQ(lengths.size(), 3u) << "the last file was not heard to its end";
  EXPECT_EQ(lengths[1], frames) << "the second file whole, no frame lost or repeated at either join";
  EXPECT_LE(lengths[0], frames);
  EXPECT_EQ(lengths[2], frames);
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

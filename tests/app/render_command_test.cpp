#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "support/mix_harness.h"
#include "support/temp_dir.h"
#include "support/test_pcm_format.h"
#include "support/test_source.h"
#include "support/wav_writer.h"

namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

Result RunMvplayer(std::vector<std::string> args) {
  args.insert(args.begin(), "mvplayer");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = RunCommandLine(static_cast<int>(argv.size()), argv.data());
  Result r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return r;
}

// A rendered file: its format fields and its samples.
struct Rendered {
  uint16_t tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0, riffSize = 0, dataSize = 0, factFrames = 0;
  size_t headerBytes = 0;
  std::vector<float> samples;
  size_t fileSize = 0;
};

Rendered ReadRendered(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Rendered r;
  r.fileSize = b.size();
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVEfmt ", 8)) return r;
  // The chunks after fmt: a float file carries `fact` (its frame count) before `data`.
  uint32_t fmtSize = 0;
  std::memcpy(&fmtSize, &b[16], 4);
  size_t at = 20 + fmtSize;
  while (at + 8 <= b.size() && std::memcmp(&b[at], "data", 4) != 0) {
    uint32_t size = 0;
    std::memcpy(&size, &b[at + 4], 4);
    if (std::memcmp(&b[at], "fact", 4) == 0 && size >= 4) std::memcpy(&r.factFrames, &b[at + 8], 4);
    at += 8 + size + (size & 1);
  }
  if (at + 8 > b.size()) return r;
  std::memcpy(&r.riffSize, &b[4], 4);
  std::memcpy(&r.tag, &b[20], 2);
  std::memcpy(&r.channels, &b[22], 2);
  std::memcpy(&r.rate, &b[24], 4);
  std::memcpy(&r.bits, &b[34], 2);
  std::memcpy(&r.dataSize, &b[at + 4], 4);
  r.headerBytes = at + 8;
  r.samples.resize((b.size() - r.headerBytes) / 4);
  std::memcpy(r.samples.data(), &b[r.headerBytes], r.samples.size() * 4);
  return r;
}

class RenderCommand : public testing::Test {
 protected:
  void SetUp() override { RegisterTestPcmFormat(); }
  // A test-format file of `frames` 16-bit stereo 44.1 kHz frames.
  std::string Input(const std::vector<int16_t>& samples, uint32_t rate = 44100, const char* name = "in.mvtest") {
    const std::string path = dir.File(name);
    WriteFile(path, MakeTestPcmFile(SamplesToBytes(samples), 2, 16, rate));
    return path;
  }
  TempDir dir;
};

}  // namespace

TEST_F(RenderCommand, UsageAndBadArgumentsExitTwoWithOneLine) {
  const std::string in = Input(TestPattern16(100, 2));
  const std::string out = dir.File("out.wav");
  std::filesystem::create_directories(dir.File("empty"));
  const std::vector<std::vector<std::string>> cases = {
      {"--render"},
      {"--render", out},
      {"--render", out, in, "extra"},  // a track that is missing
      {"--render", out, "--loop", in},
      {"--render", out, "--seconds", in},
      {"--render", out, "--seconds", "abc", in},
      {"--render", out, "--seconds", "0", in},
      {"--render", out, "--seconds", "-2", in},
      {"--render", out, "--seconds", "inf", in},
      {"--render", out, "--seconds", "99999999", in},
      {"--render", out, "--rate", "1.5x", in},
      {"--render", out, "--rate", "0", in},
      {"--render", out, "--volume", "nan", in},
      {"--render", out, "--pan", in},
      {"--render", out, "--speed", "2", in},
      {"--render", dir.File("missing.wav"), dir.File("missing.mvtest")},
      {"--render", out, dir.File("empty")},  // a folder without music
      {"--render", in, in},
  };
  for (const auto& args : cases) {
    const Result r = RunMvplayer(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.code, 2) << joined;
    EXPECT_EQ(r.err.rfind("mvplayer: ", 0), 0u) << joined << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << joined;
  }
  EXPECT_FALSE(std::ifstream(out).good());  // nothing was written for any of them
  EXPECT_GT(std::ifstream(in, std::ios::ate | std::ios::binary).tellg(), 100);
}

TEST_F(RenderCommand, FilesThatCannotBeLoadedOrWritten) {
  const std::string junk = dir.File("junk.bin");
  WriteFile(junk, std::vector<uint8_t>(500, 0x33));
  Result r = RunMvplayer({"--render", dir.File("out.wav"), junk});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;

  // 1 Hz: 100 frames would become 4.4 million output frames per frame; refused before writing.
  const std::string slow = Input(TestPattern16(100000, 2), 1, "slow.mvtest");
  r = RunMvplayer({"--render", dir.File("slow.wav"), slow});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("would not fit"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(dir.File("slow.wav")).good());

  const std::string in = Input(TestPattern16(100, 2));
  for (const std::string& out : {dir.path().string(), dir.File("no/such/folder/out.wav")}) {
    r = RunMvplayer({"--render", out, in});
    EXPECT_EQ(r.code, 2) << out;
    EXPECT_EQ(r.err.rfind("mvplayer: cannot write " + out, 0), 0u) << r.err;
  }
}

// The end-to-end invariant through the command: N frames of a 44.1 kHz 16-bit stereo source come
// out sample for sample from the first frame, and the file holds exactly those N frames, with a
// header that says so (a float file's fact chunk included).
TEST_F(RenderCommand, WritesEveryFrameAsFloatStereoWav) {
  for (int64_t frames : {int64_t{1}, int64_t{1022}, int64_t{1023}, int64_t{20000}}) {
    const std::vector<int16_t> samples = TestPattern16(frames, 2, 3);
    const std::string in = Input(samples);
    const std::string out = dir.File("out.wav");
    const Result r = RunMvplayer({"--render", out, in});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    const Rendered w = ReadRendered(out);
    EXPECT_EQ(w.tag, 3);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.bits, 32);
    EXPECT_EQ(w.dataSize, w.samples.size() * 4);
    EXPECT_EQ(w.riffSize, w.fileSize - 8);
    EXPECT_EQ(w.factFrames, static_cast<uint32_t>(frames));
    ASSERT_EQ(w.samples.size() / 2, static_cast<size_t>(frames));
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(w.samples[i], ExpectedOutput16(samples[i])) << i;
  }
}

TEST_F(RenderCommand, SecondsLoopVolumePan) {
  const std::vector<int16_t> samples = TestPattern16(1000, 2, 9);
  const std::string in = Input(samples);
  const std::string out = dir.File("loop.wav");
  Result r = RunMvplayer({"--render", out, "--seconds", "0.5", "--loop", "--volume", "0.5", "--pan", "1", in});
  ASSERT_EQ(r.code, 0) << r.err;
  Rendered w = ReadRendered(out);
  ASSERT_EQ(w.samples.size(), 2u * 22050);
  for (size_t k = 0; k < 22050; ++k) {
    const size_t s = k % 1000;
    ASSERT_EQ(w.samples[2 * k], 0.0f) << k;  // pan 1: the left side is silent
    ASSERT_EQ(w.samples[2 * k + 1], static_cast<float>(samples[2 * s + 1] * 0.5 * (1.0 / 32767))) << k;
  }

  // --seconds shorter than the source cuts it; --rate 2 plays it in half the frames.
  r = RunMvplayer({"--render", out, "--seconds", "0.01", in});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadRendered(out).samples.size(), 2u * 441);
  r = RunMvplayer({"--render", out, "--rate", "2", in});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NEAR(static_cast<double>(ReadRendered(out).samples.size() / 2), 500.0, 1.0);  // converted by libsoxr
  r = RunMvplayer({"--render", out, "--rate", "2", "--resampler", "cosine", in});
  ASSERT_EQ(r.code, 0) << r.err;
  w = ReadRendered(out);
  EXPECT_EQ(w.samples.size(), 2u * 500);
  EXPECT_EQ(w.samples[2 * 10], ExpectedOutput16(samples[2 * 20]));  // the interpolator: output k reads source 2k
  Mv_SetResampler("soxr");
}

TEST_F(RenderCommand, VerboseWritesEngineLinesOnStdout) {
  const std::string in = Input(TestPattern16(10, 2));
  const Result r = RunMvplayer({"--render", dir.File("v.wav"), "--verbose", in});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("MvAudio: RenderDriver::Startup"), std::string::npos) << r.out;
  RunMvplayer({"--render", dir.File("v.wav"), in});  // the flag stays with the process; switch it off
  SetMvVerbose(0);
}

TEST(Commands, HelpVersionAndNoOption) {
  Result r = RunMvplayer({});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--render OUT.wav"), std::string::npos);
  r = RunMvplayer({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("usage: mvplayer --info FILE"), std::string::npos);
  EXPECT_NE(r.out.find("--render OUT.wav [--seconds S] [--loop]"), std::string::npos);
  r = RunMvplayer({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("mvplayer ", 0), 0u);
  r = RunMvplayer({"--bogus"});
  EXPECT_EQ(r.code, 2);
}

// With the WAV decoder registered: real WAV files of the formats the decoder hands over as
// stored come out sample for sample from the first frame, with nothing missing or added at the end.
TEST_F(RenderCommand, RealWavFilesComeOutSampleForSample) {
  struct Case {
    const char* name;
    uint16_t channels, bits;
  } cases[] = {{"16-bit stereo", 2, 16}, {"16-bit mono", 1, 16}, {"8-bit stereo", 2, 8}, {"8-bit mono", 1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t frames = 30010;  // even: no pad byte after an 8-bit mono data chunk
    const std::vector<int16_t> pattern = TestPattern16(frames, c.channels, 17);
    std::vector<uint8_t> pcm;
    std::vector<double> values;  // before scaling
    for (int16_t s : pattern) {
      if (c.bits == 16) {
        pcm.push_back(static_cast<uint8_t>(s));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        values.push_back(s);
      } else {
        const auto b = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
        pcm.push_back(b);
        values.push_back(b - 128.0);
      }
    }
    WavLayout spec;
    spec.channels = c.channels;
    spec.bits = c.bits;
    const std::string in = dir.File("real.wav");
    WriteFile(in, MakeWav(spec, pcm));
    const std::string out = dir.File("real-out.wav");
    const Result r = RunMvplayer({"--render", out, in});
    if (r.code != 0 && r.err.find("no loader") != std::string::npos) GTEST_SKIP() << "no WAV decoder on this branch";
    ASSERT_EQ(r.code, 0) << r.err;
    const Rendered w = ReadRendered(out);
    const double scale = c.bits == 16 ? 1.0 / 32767 : 1.0 / 127;
    ASSERT_EQ(w.samples.size(), static_cast<size_t>(2 * frames));
    for (int64_t k = 0; k < frames; ++k) {
      for (int ch = 0; ch < 2; ++ch) {
        const double v = values[static_cast<size_t>(k * c.channels + (c.channels == 2 ? ch : 0))] * scale;
        ASSERT_EQ(w.samples[static_cast<size_t>(2 * k + ch)], std::max(-1.0f, static_cast<float>(v)))
            << "frame " << k;
      }
    }
  }
}

// An album cut into tracks at odd frame counts renders as the whole recording, sample for
// sample and to the same length: no gap, overlap or click at the joins. A missing track among
// good ones is refused before anything is written.
TEST_F(RenderCommand, ASplitAlbumRendersAsTheWhole) {
  struct Case {
    const char* name;
    std::vector<int64_t> cuts;  // track lengths in frames
  } cases[] = {{"three odd cuts", {44101, 7, 30011}}, {"two", {1023, 1025}}, {"one track", {20000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t total = 0;
    for (int64_t n : c.cuts) total += n;
    const std::vector<int16_t> recording = TestPattern16(total, 2, 23);
    const std::string whole = dir.File("whole.wav");
    WriteFile(whole, MakeWav({}, Pcm16(recording)));
    std::vector<std::string> args = {"--render", dir.File("split-out.wav")};
    int64_t at = 0;
    for (size_t i = 0; i < c.cuts.size(); ++i) {
      const std::string track = dir.File("track" + std::to_string(i) + ".wav");
      WriteFile(track, MakeWav({}, Pcm16({recording.begin() + 2 * at, recording.begin() + 2 * (at + c.cuts[i])})));
      at += c.cuts[i];
      args.push_back(track);
    }
    Result r = RunMvplayer(args);
    ASSERT_EQ(r.code, 0) << r.err;
    r = RunMvplayer({"--render", dir.File("whole-out.wav"), whole});
    ASSERT_EQ(r.code, 0) << r.err;
    const Rendered split = ReadRendered(dir.File("split-out.wav"));
    const Rendered reference = ReadRendered(dir.File("whole-out.wav"));
    ASSERT_EQ(split.samples.size(), reference.samples.size());
    EXPECT_EQ(split.samples.size(), static_cast<size_t>(2 * total));  // the sum of the tracks
    for (size_t i = 0; i < split.samples.size(); ++i) ASSERT_EQ(split.samples[i], reference.samples[i]) << "frame " << i / 2;
  }
  std::vector<std::string> args = {"--render", dir.File("missing-out.wav"), dir.File("track0.wav"),
                                   dir.File("no-such-track.wav"), dir.File("track1.wav")};
  const Result r = RunMvplayer(args);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("mvplayer: cannot open " + dir.File("no-such-track.wav"), 0), 0u) << r.err;
  EXPECT_FALSE(std::ifstream(dir.File("missing-out.wav")).good());
}

// What the render writes is a WAV file that sox reads without a warning (a float file without
// its fact chunk draws one), with the length it really has.
TEST_F(RenderCommand, SoxReadsTheHeaderWithoutAWarning) {
  if (std::system("command -v soxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "soxi is not installed";
  const std::string out = dir.File("for-sox.wav");
  ASSERT_EQ(RunMvplayer({"--render", out, Input(TestPattern16(1234, 2, 5))}).code, 0);
  const std::string command = "soxi -s '" + out + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) said += line;
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(said, "1234\n");  // the frame count, and nothing else
}

// --native-rate: the mix and the file run at the first file's rate, which plays unconverted
// (bit for bit); a later file of another rate is converted to it, and the length is the sum.
TEST_F(RenderCommand, NativeRateWritesTheFirstFilesRateUnconverted) {
  const std::vector<int16_t> first = TestPattern16(4801, 2, 41);
  const std::vector<int16_t> second = TestPattern16(4410, 2, 43);
  const std::string a = Input(first, 48000, "a.mvtest");
  const std::string b = Input(second, 44100, "b.mvtest");
  const std::string out = dir.File("native.wav");
  const Result r = RunMvplayer({"--render", out, "--native-rate", a, b});
  ASSERT_EQ(r.code, 0) << r.err;
  const Rendered w = ReadRendered(out);
  EXPECT_EQ(w.rate, 48000u);
  EXPECT_NEAR(static_cast<double>(w.samples.size() / 2), 4801 + 4800, 1.0);
  ASSERT_GE(w.samples.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(w.samples[i], ExpectedOutput16(first[i])) << i;

  // Without it, the same file is converted to 44.1 kHz.
  ASSERT_EQ(RunMvplayer({"--render", out, a}).code, 0);
  const Rendered converted = ReadRendered(out);
  EXPECT_EQ(converted.rate, 44100u);
  EXPECT_NEAR(static_cast<double>(converted.samples.size() / 2), 4801 * 44100.0 / 48000, 1.0);
}

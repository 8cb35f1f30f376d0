// ReplayGain as --render applies it: a tagged file renders at its gain, the peak keeps a loud
// gain from clipping, and album mode gives every track of an album in the queue one gain, the
// join included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "support/codecs/flac_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

// Exit code and stderr of mvplayer --render ARGS.
std::pair<int, std::string> RenderSaying(std::vector<std::string> args) {
  args.insert(args.begin(), {"mvplayer", "--render"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStderr();
  const int code = RunCommandLine(static_cast<int>(argv.size()), argv.data());
  return {code, testing::internal::GetCapturedStderr()};
}

int Render(std::vector<std::string> args) {
  args.insert(args.begin(), {"mvplayer", "--render"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStderr();
  const int code = RunCommandLine(static_cast<int>(argv.size()), argv.data());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  return code;
}

// The float samples of a rendered file: its "data" chunk, found by walking the chunks.
std::vector<float> Samples(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = 12;
  while (at + 8 <= b.size()) {
    uint32_t size = 0;
    std::memcpy(&size, b.data() + at + 4, 4);
    if (std::memcmp(b.data() + at, "data", 4) == 0) {
      const size_t bytes = std::min<size_t>(size, b.size() - at - 8);
      std::vector<float> out(bytes / 4);
      if (!out.empty()) std::memcpy(out.data(), b.data() + at + 8, out.size() * 4);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

std::vector<uint8_t> Flac(std::vector<std::string> tags, uint32_t seed = 1) {
  FlacEncoding e;
  e.frames = 22050;
  e.seed = seed;
  e.tags = std::move(tags);
  return EncodeFlac(e);
}

// The gain (dB) of `gained` against `plain` over samples [from, to), by their energy.
double GainDb(const std::vector<float>& gained, const std::vector<float>& plain, size_t from, size_t to) {
  double a = 0.0, b = 0.0;
  for (size_t i = from; i < to && i < gained.size() && i < plain.size(); ++i) {
    a += static_cast<double>(gained[i]) * gained[i];
    b += static_cast<double>(plain[i]) * plain[i];
  }
  return 10.0 * std::log10(a / b);
}

// The largest distance of any sample from plain's times the factor.
double WorstSample(const std::vector<float>& gained, const std::vector<float>& plain, double factor) {
  double worst = 0.0;
  for (size_t i = 0; i < gained.size() && i < plain.size(); ++i)
    worst = std::max(worst, std::abs(gained[i] - plain[i] * factor));
  return worst;
}

}  // namespace

TEST(ReplayGainRender, ATaggedFileRendersAtItsGainAndItsPeakKeepsItFromClipping) {
  TempDir dir;
  const struct {
    const char* name;
    std::vector<std::string> tags;
    const char* mode;
    double wantDb;
  } cases[] = {
      {"track gain", {"REPLAYGAIN_TRACK_GAIN=-10.00 dB", "REPLAYGAIN_ALBUM_GAIN=-4 dB"}, "track", -10.0},
      {"album gain", {"REPLAYGAIN_TRACK_GAIN=-10.00 dB", "REPLAYGAIN_ALBUM_GAIN=-4 dB"}, "album", -4.0},
      {"album mode falls back to the track gain", {"REPLAYGAIN_TRACK_GAIN=-7.5 dB"}, "album", -7.5},
      {"off", {"REPLAYGAIN_TRACK_GAIN=-10.00 dB"}, "off", 0.0},
      // The signal reaches full scale, as its peak says: +6 dB would take it to 2.0, and the
      // factor stops at full scale.
      {"a loud gain held at the peak", {"REPLAYGAIN_TRACK_GAIN=+6.00 dB", "REPLAYGAIN_TRACK_PEAK=1.0"}, "track", 0.0},
  };
  const std::string plainFile = dir.File("plain.flac");
  ASSERT_TRUE(WriteFile(plainFile, Flac({})));
  ASSERT_EQ(Render({dir.File("plain.wav"), plainFile}), 0);
  const std::vector<float> plain = Samples(dir.File("plain.wav"));
  ASSERT_FALSE(plain.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.File("tagged.flac");
    ASSERT_TRUE(WriteFile(in, Flac(c.tags)));
    ASSERT_EQ(Render({dir.File("gained.wav"), "--replaygain", c.mode, in}), 0);
    const std::vector<float> gained = Samples(dir.File("gained.wav"));
    ASSERT_EQ(gained.size(), plain.size());
    EXPECT_NEAR(GainDb(gained, plain, 0, plain.size()), c.wantDb, 0.01);
    // Sample for sample (the mix computes in single precision).
    EXPECT_LT(WorstSample(gained, plain, std::pow(10.0, c.wantDb / 20.0)), 1e-4);
  }
  const auto [code, said] = RenderSaying({dir.File("x.wav"), "--replaygain", "loud", plainFile});
  EXPECT_EQ(code, 2);
  EXPECT_EQ(said, "mvplayer: --replaygain needs off, track or album\n");
}

// Two tracks of one album with different track gains: album mode plays both at the album's
// gain, so the join is as seamless as without ReplayGain; track mode plays each at its own.
TEST(ReplayGainRender, AlbumModeGivesTheQueuesAlbumOneGain) {
  TempDir dir;
  const std::string a = dir.File("a.flac"), b = dir.File("b.flac");
  const std::string plainA = dir.File("pa.flac"), plainB = dir.File("pb.flac");
  ASSERT_TRUE(WriteFile(a, Flac({"ALBUM=Same", "REPLAYGAIN_TRACK_GAIN=-3 dB", "REPLAYGAIN_ALBUM_GAIN=-6 dB"}, 1)));
  // The second track's album gain is missing: it still gets the album's.
  ASSERT_TRUE(WriteFile(b, Flac({"ALBUM=Same", "REPLAYGAIN_TRACK_GAIN=-9 dB"}, 2)));
  ASSERT_TRUE(WriteFile(plainA, Flac({}, 1)));
  ASSERT_TRUE(WriteFile(plainB, Flac({}, 2)));
  ASSERT_EQ(Render({dir.File("plain.wav"), plainA, plainB}), 0);
  ASSERT_EQ(Render({dir.File("album.wav"), "--replaygain", "album", a, b}), 0);
  ASSERT_EQ(Render({dir.File("track.wav"), "--replaygain", "track", a, b}), 0);
  const std::vector<float> plain = Samples(dir.File("plain.wav"));
  const std::vector<float> album = Samples(dir.File("album.wav"));
  const std::vector<float> track = Samples(dir.File("track.wav"));
  ASSERT_EQ(album.size(), plain.size());
  ASSERT_EQ(track.size(), plain.size());
  const size_t join = 2 * 22050;  // samples of the first track
  EXPECT_LT(WorstSample(album, plain, std::pow(10.0, -6.0 / 20.0)), 1e-4) << "one gain, the join included";
  EXPECT_NEAR(GainDb(album, plain, 0, join), -6.0, 0.01);
  EXPECT_NEAR(GainDb(album, plain, join, plain.size()), -6.0, 0.01);
  // Track mode: each its own gain (the change lands within a mix block of the join).
  const size_t block = 2 * 1024;
  EXPECT_NEAR(GainDb(track, plain, 0, join - block), -3.0, 0.01);
  EXPECT_NEAR(GainDb(track, plain, join + block, plain.size()), -9.0, 0.01);
}

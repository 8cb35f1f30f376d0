// Files whose rate or channel count changes part-way (a chained Ogg file, MP3 streams laid end to
// end) through the command line: --info gives each part's rate and channels and the whole
// length, --render plays every part at its own rate to the end (nothing cut short, nothing at
// the wrong pitch: the render lasts as long as the parts do).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/run_command_line.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Vorbis(int channels, long rate, int64_t frames, int serial) {
  VorbisEncoding e;
  e.channels = channels;
  e.sampleRate = rate;
  e.frames = frames;
  e.serial = serial;
  e.seed = static_cast<uint32_t>(serial);
  return EncodeVorbis(e);
}

Bytes Mp3(int channels, int rate, int64_t frames) {
  Mp3Encoding e;
  e.channels = channels;
  e.sampleRate = rate;
  e.frames = frames;
  e.seed = static_cast<uint32_t>(frames);
  return EncodeMp3(e);
}

Bytes Joined(const Bytes& a, const Bytes& b) {
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// The frames of a rendered WAV file (stereo 32-bit float); -1 when it has no data chunk.
int64_t RenderedFrames(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  const Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &b[at + 4], 4);
    if (std::memcmp(&b[at], "data", 4) == 0) return size / 8;
    at += 8 + size + (size & 1);
  }
  return -1;
}

int64_t DurationMs(const std::string& info) {
  const size_t at = info.find("duration:    ");
  return at == std::string::npos ? -1 : std::atoll(info.c_str() + at + 13);
}

TEST(FormatChange, InfoNamesEveryPartAndRenderPlaysEachAtItsOwnRate) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes file;
    const char* rates;
    const char* channels;
    double minMs, maxMs;  // the parts' own durations (an MP3 stream after the first also plays its header frame)
  };
  const double ogg = 30011 / 44.1 + 9001 / 48.0;
  const double mp3 = 30011 / 44.1 + 20011 / 48.0;
  const Case cases[] = {
      {"chain.ogg", Joined(Vorbis(2, 44100, 30011, 1), Vorbis(2, 48000, 9001, 2)), "44100 Hz, then 48000 Hz", "2", ogg - 1,
       ogg + 1},
      {"mono-then-stereo.mp3", Joined(Mp3(1, 44100, 30011), Mp3(2, 48000, 20011)), "44100 Hz, then 48000 Hz", "1, then 2",
       mp3 - 1, mp3 + 3 * 1152 / 48.0},
      {"stereo-then-mono.mp3", Joined(Mp3(2, 48000, 20011), Mp3(1, 44100, 30011)), "48000 Hz, then 44100 Hz", "2, then 1",
       mp3 - 1, mp3 + 3 * 1152 / 44.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(WriteFile(path, c.file));
    const Outcome info = Mvplayer({"--info", path});
    EXPECT_EQ(info.code, 0);
    EXPECT_NE(info.out.find(std::string("sample rate: ") + c.rates + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(std::string("channels:    ") + c.channels + "\n"), std::string::npos) << info.out;
    const int64_t ms = DurationMs(info.out);
    EXPECT_GE(static_cast<double>(ms), c.minMs) << info.out;
    EXPECT_LE(static_cast<double>(ms), c.maxMs) << info.out;

    const std::string out = dir.File(std::string(c.name) + ".wav");
    const Outcome render = Mvplayer({"--render", out, path});
    EXPECT_EQ(render.code, 0) << render.err;
    EXPECT_EQ(render.err.find("cut short"), std::string::npos) << render.err;
    // As long as the parts at 44.1 kHz: a part played at another's rate would be 9 % off.
    EXPECT_NEAR(static_cast<double>(RenderedFrames(out)), static_cast<double>(ms) * 44.1, 2 * 44.1);
  }
}

}  // namespace

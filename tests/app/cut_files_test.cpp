// One rule for a file that ends early, for every kind: everything decodable before the cut is
// rendered (the same samples as the whole file's render up to there), then one line
// "FILE: cut short at 00:00:02 of 00:00:04", the output kept and exit code 1 (incomplete). A
// list stops at the cut file: the files after it are not rendered as if it had ended.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/run_command_line.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/opus_fixture.h"
#include "support/codecs/sndfile_fixture.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/codecs/wavpack_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

// The float samples of a rendered WAV (its data chunk follows a 44-byte header or a longer one).
std::vector<float> Samples(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &b[at + 4], 4);
    if (std::memcmp(&b[at], "data", 4) == 0) {
      const size_t n = std::min<size_t>(size, b.size() - at - 8) / 4;
      std::vector<float> s(n);
      std::memcpy(s.data(), &b[at + 8], n * 4);
      return s;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

constexpr int64_t kFrames = 44100 * 4;  // 4 s at 44.1 kHz

struct Kind {
  const char* name;
  const char* file;
  std::function<std::vector<uint8_t>()> make;
};

const Kind kKinds[] = {
    {"WAV", "cut.wav", [] { return MakeWav({}, Pcm16(TestPattern16(kFrames, 2))); }},
    {"FLAC", "cut.flac",
     [] {
       FlacEncoding e;
       e.frames = kFrames;
       return EncodeFlac(e);
     }},
    {"AIFF", "cut.aiff",
     [] {
       SndfileEncoding e;
       e.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
       e.frames = kFrames;
       return EncodeSndfile(e);
     }},
    {"Ogg Vorbis", "cut.ogg",
     [] {
       VorbisEncoding e;
       e.frames = kFrames;
       return EncodeVorbis(e);
     }},
    {"Opus", "cut.opus",
     [] {
       OpusEncoding e;
       e.links[0].frames = 48000 * 4;
       return EncodeOpus(e);
     }},
    {"WavPack", "cut.wv",
     [] {
       WavPackEncoding e;
       e.frames = kFrames;
       return EncodeWavPack(e).wv;
     }},
    {"MP3", "cut.mp3",
     [] {
       Mp3Encoding e;
       e.frames = kFrames;
       return EncodeMp3(e);
     }},
};

TEST(CutFiles, EveryKindRendersUpToTheCutSaysSoAndExitsOne) {
  TempDir dir;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const std::vector<uint8_t> whole = k.make();
    ASSERT_GT(whole.size(), 4096u);
    const std::string wholePath = dir.File(std::string("whole-") + k.file);
    ASSERT_TRUE(WriteFile(wholePath, whole));
    const std::string wholeOut = dir.File("whole.wav");
    const Outcome full = Mvplayer({"--render", wholeOut, wholePath});
    ASSERT_EQ(full.code, 0) << full.err;
    const std::vector<float> want = Samples(wholeOut);

    // Cut at 60 % of the bytes, mid-frame (an odd byte count lands inside any frame).
    const std::string cutPath = dir.File(k.file);
    ASSERT_TRUE(WriteFile(cutPath, std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() * 6 / 10 + 7)));
    const std::string out = dir.File("rendered.wav");
    const std::string after = dir.File("after.wav");
    ASSERT_TRUE(WriteFile(after, MakeWav({}, Pcm16(TestPattern16(44100, 2, 9)))));
    for (const bool inAList : {false, true}) {
      SCOPED_TRACE(inAList ? "first of two" : "alone");
      std::vector<std::string> args = {"--render", out, cutPath};
      if (inAList) args.push_back(after);
      const Outcome r = Mvplayer(args);
      EXPECT_EQ(r.code, 1) << r.err;
      // 60 % of 4 s: 2.4 s, less what the last whole page or frame leaves out (an Opus page
      // holds up to a second).
      EXPECT_TRUE(r.err.rfind(cutPath + ": cut short at 00:00:02", 0) == 0 ||
                  r.err.rfind(cutPath + ": cut short at 00:00:01", 0) == 0)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      const std::vector<float> got = Samples(out);
      // At least 1.5 s, and less than the whole.
      EXPECT_GE(got.size(), 2u * 44100 * 3 / 2) << "the output is kept";
      EXPECT_LT(got.size(), want.size()) << "the list went on past the cut";
      // Up to a block before the cut (where the resampler meets the end), the whole file's samples.
      const size_t same = got.size() > 2 * 4096 ? got.size() - 2 * 4096 : 0;
      size_t differ = 0;
      for (size_t i = 0; i < same && i < want.size(); ++i) differ += got[i] != want[i];
      EXPECT_EQ(differ, 0u) << "of " << same << " samples";
    }
  }
}

// Damage a decoder resynchronises past (Ogg pages that fail their checks: a hole) is skipped
// and played on, said once with its time, and the render ends with exit code 2: a file not
// heard in full is never reported as played.
TEST(DamagedFiles, DamageTheDecoderSkipsIsSaidOnceAndPlayedOn) {
  TempDir dir;
  for (const Kind& k : kKinds) {
    const std::string name = k.name;
    if (name != "Ogg Vorbis" && name != "Opus") continue;
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = k.make();
    const std::string wholePath = dir.File(std::string("whole-") + k.file);
    ASSERT_TRUE(WriteFile(wholePath, file));
    const std::string out = dir.File("rendered.wav");
    ASSERT_EQ(Mvplayer({"--render", out, wholePath}).code, 0);
    const size_t whole = Samples(out).size();
    // Bytes inside the pages at 40 % and 41 %: those pages fail their checksums.
    for (const size_t at : {file.size() * 40 / 100, file.size() * 41 / 100}) file[at] ^= 0x55;
    const std::string path = dir.File(k.file);
    ASSERT_TRUE(WriteFile(path, file));
    const Outcome r = Mvplayer({"--render", out, path});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err.rfind(path + ": damaged at 00:00:0", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; played on past it\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_GT(Samples(out).size(), whole * 6 / 10) << "played on past the damage (an Opus page holds up to a second)";
  }
}

// MPEG audio damaged in the middle (garbage inserted between frames, or frames whose sync is
// broken) resynchronises: said once with its time, played on to the end, exit code 2.
TEST(DamagedFiles, MpegAudioDamagedMidFileIsSaidOnceAndPlayedOn) {
  TempDir dir;
  Mp3Encoding e;
  e.frames = kFrames;
  const std::vector<uint8_t> file = EncodeMp3(e);
  const std::vector<int64_t> frames = Mp3FrameOffsets(file);
  ASSERT_GT(frames.size(), 100u);
  const std::string wholePath = dir.File("whole.mp3");
  ASSERT_TRUE(WriteFile(wholePath, file));
  const std::string out = dir.File("rendered.wav");
  ASSERT_EQ(Mvplayer({"--render", out, wholePath}).code, 0);
  const size_t whole = Samples(out).size();
  const auto at = static_cast<std::ptrdiff_t>(frames[frames.size() * 2 / 5]);
  std::vector<uint8_t> inserted(file.begin(), file.begin() + at);
  const std::vector<uint8_t> garbage = Garbage(60 * 1024, 3);
  inserted.insert(inserted.end(), garbage.begin(), garbage.end());
  inserted.insert(inserted.end(), file.begin() + at, file.end());
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t lostFrames;  // MPEG frames the damage takes
  } cases[] = {{"garbage inserted", inserted, 2}, {"sync broken", Mp3WithSyncBroken(file, frames.size() / 3, 30), 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("damaged.mp3");
    ASSERT_TRUE(WriteFile(path, c.bytes));
    const Outcome r = Mvplayer({"--render", out, path});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err.rfind(path + ": damaged at 00:00:01", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; played on past it\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const size_t got = Samples(out).size();
    EXPECT_GE(got + 2 * 1152 * (c.lostFrames + 2), whole) << "played on to the end";
    EXPECT_LE(got, whole + 2 * 2 * 1152) << "the damage was played as sound";
  }
}

// A LAME/Xing header that promises more frames than the file holds: the file plays to its end
// and that is its length; nothing was wrong with it (exit code 0, nothing said, output kept).
TEST(DamagedFiles, AnMpegHeaderThatOverstatesTheLengthIsCorrectedSilently) {
  TempDir dir;
  Mp3Encoding e;
  e.frames = kFrames;
  const std::vector<uint8_t> file = EncodeMp3(e);
  const std::string wholePath = dir.File("whole.mp3");
  ASSERT_TRUE(WriteFile(wholePath, file));
  const std::string out = dir.File("rendered.wav");
  ASSERT_EQ(Mvplayer({"--render", out, wholePath}).code, 0);
  const std::vector<float> whole = Samples(out);
  for (const bool checksumMatches : {true, false}) {
    SCOPED_TRACE(checksumMatches ? "its checksum made to match" : "its checksum stale");
    const std::string path = dir.File("overstated.mp3");
    ASSERT_TRUE(WriteFile(path, Mp3WithFrameCountOff(file, 300, checksumMatches)));
    const Outcome r = Mvplayer({"--render", out, path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<float> got = Samples(out);
    ASSERT_GE(got.size(), whole.size()) << "the output is kept, whole";
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), got.begin()));
    // The encoder's padding (under two MPEG frames) plays when the count does not mark it.
    EXPECT_LE(got.size(), whole.size() + 2 * 2 * 1152);
  }
}

}  // namespace

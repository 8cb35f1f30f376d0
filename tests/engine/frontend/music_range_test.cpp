// A cue sheet's tracks as ranges of one file (MusicRange over RangePlayer): each delivers
// exactly its frames of the file, its length, positions and seeks are its own, it loops within
// itself, and the tracks played one after another on one channel, gapless, render bit for bit
// as the whole file does.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/decoders/source_drain.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/gapless_cue.h"
#include "engine/frontend/music_range.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/t_mv_render_driver.h"
#include "platform/memory_bank.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/mix_harness.h"
#include "support/wav_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records a failure but still returns the null music, so each caller's own ASSERT_TRUE is what
// stops the test.
TMusicPtr Load(const Bytes& file) {
  TMusicPtr music = LoadMusic(std::make_shared<MemoryBank>(file));
  EXPECT_TRUE(music);
  return music;
}

// Two lossless WAV paths, FLAC, and two lossy kinds whose expected frames are their own decode,
// not the pattern.
enum class Kind { kWav16, kWav24, kFlac, kMp3, kVorbis };

Bytes MakeFile(Kind kind, int64_t frames) {
  const std::vector<int16_t> pcm = TestPattern16(frames, 2, 5);
  if (kind == Kind::kWav16) return MakeWav({}, Pcm16(pcm));
  if (kind == Kind::kWav24) {
    // Delivered as 32-bit float: the converting path of the WAV reader.
    WavLayout layout;
    layout.bits = 24;
    std::vector<int32_t> wide(pcm.begin(), pcm.end());
    // Moves each 16-bit value into the top of the 24-bit range, shifting left by eight bits: 1000
    // becomes 256000.
    for (int32_t& v : wide) v *= 256;
    return MakeWav(layout, Pcm24(wide));
  }
  if (kind == Kind::kMp3) {
    Mp3Encoding e;
    e.frames = frames;
    return EncodeMp3(e);
  }
  if (kind == Kind::kVorbis) {
    VorbisEncoding e;
    e.frames = frames;
    return EncodeVorbis(e);
  }
  FlacEncoding e;
  e.frames = frames;
  // Fixed blocks of 1152 frames place the cuts exactly: 4411 is 955 frames into the fourth block,
  // while 1152 and 2304 sit on block starts and 2305 one frame past one.
  e.blocksize = 1152;
  return EncodeFlac(e, std::vector<int32_t>(pcm.begin(), pcm.end()));
}

struct RangeCase {
  const char* name;
  Kind kind;
  std::vector<int64_t> starts;  // each track's first frame; the last runs to the file's end
  int64_t frames;               // the whole file
  int32_t block;                // render block
};

// Track i spans starts[i] up to starts[i+1]: Wav16OddCuts gives 7777, 5001 and 9137 frames. In
// FlacFirstTrackAfterStart the frames before 1152 never play, and the middle track is a single
// frame, shorter than the 450-frame block.
const RangeCase kCases[] = {
    {"Wav16OddCuts", Kind::kWav16, {0, 7777, 12778}, 21915, 1024},
    {"Wav24Converted", Kind::kWav24, {0, 1001, 5003}, 9001, 333},
    {"FlacCutsInsideBlocks", Kind::kFlac, {0, 4411, 16756}, 22763, 1024},
    {"FlacFirstTrackAfterStart", Kind::kFlac, {1152, 2304, 2305}, 6000, 450},
    // Lossy images: the tracks are the file's own decode, cut (sample-exact seeks).
    {"Mp3", Kind::kMp3, {0, 10001, 30000}, 44100, 1024},
    {"OggVorbis", Kind::kVorbis, {0, 7000, 20011}, 33000, 1024},
};

// Plays the first music on a fresh offline driver and cues the rest as the channel asks; returns
// every rendered block as interleaved stereo floats and adds the joins seen to *joins.
std::vector<float> Render(const std::vector<TMusicPtr>& musics, int32_t block, int* joins) {
  TMvRenderDriver driver;
  EXPECT_EQ(driver.Startup(), 1);
  TMvChannelPtr channel = PlayMusic(musics[0], 0);
  EXPECT_TRUE(channel);
  if (!channel) return {};
  size_t next = 1;
  std::vector<float> out;
  std::vector<float> part(2 * static_cast<size_t>(block));
  // Stops when the channel stops playing; the guard caps the run at 100000 blocks if it never
  // does.
  for (int guard = 0; channel->Playing() && guard < 100000; ++guard) {
    if (TakeChannelJoin(*channel)) ++*joins;
    // Two ahead, as the track chain keeps them: a track shorter than a block joins on too.
    while (next < musics.size() && ChannelCuedCount(*channel) < 2) {
      PreparedMusicPtr prepared;
      // Preparing runs on its own thread but is joined before cueing, so the blocks come out in
      // the same order on every run.
      std::thread loader([&] { prepared = PrepareNextMusic(musics[next]); });
      loader.join();
      EXPECT_TRUE(prepared);
      EXPECT_TRUE(CueNextMusic(*channel, std::move(prepared)));
      ++next;
    }
    driver.Render(part.data(), block);
    // Whole blocks are kept, tail included; both renders in a test use the same block size, so
    // their lengths can be compared.
    out.insert(out.end(), part.begin(), part.end());
  }
  // A join taken during the last block is counted here, after the loop has ended.
  if (TakeChannelJoin(*channel)) ++*joins;
  channel.reset();
  driver.Render(nullptr, 0);
  return out;
}

class MusicRangeTracks : public testing::TestWithParam<RangeCase> {};

TEST_P(MusicRangeTracks, EachTrackIsItsFramesOfTheFile) {
  MvDecodingInit();
  const RangeCase& c = GetParam();
  const Bytes file = MakeFile(c.kind, c.frames);
  TMusicPtr whole = Load(file);
  ASSERT_TRUE(whole);
  // Bytes per frame in the decoded format, e.g. 4 for 16-bit stereo; slices below are cut in these
  // units.
  const int32_t frameBytes = whole->Music->Pcm().FrameBytes();
  const Bytes all = Drain(*whole->Music);
  ASSERT_EQ(static_cast<int64_t>(all.size()), c.frames * frameBytes);
  for (size_t t = 0; t < c.starts.size(); ++t) {
    SCOPED_TRACE("track " + std::to_string(t + 1));
    // -1 asks for a range to the file's end; last is the exclusive end frame, e.g. 21915 for the
    // third Wav16 track.
    const int64_t end = t + 1 < c.starts.size() ? c.starts[t + 1] : -1;
    const int64_t last = end < 0 ? c.frames : end;
    TMusicPtr track = MusicRange(Load(file), c.starts[t], end);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->GetLength(kUnitFrames), last - c.starts[t]);
    EXPECT_EQ(track->GetPosition(kUnitFrames), 0);
    EXPECT_EQ(track->FormatName, whole->FormatName);
    const Bytes got = Drain(*track->Music);
    // -1 means the track's bytes equal that slice of the whole file's decode.
    EXPECT_EQ(FirstDifference(got, Slice(all, c.starts[t] * frameBytes, (last - c.starts[t]) * frameBytes)), -1);
    // After a full drain the position sits at the track's length.
    EXPECT_EQ(track->GetPosition(kUnitFrames), last - c.starts[t]);
  }
}

TEST_P(MusicRangeTracks, PlayedOneAfterAnotherRenderAsTheWholeFile) {
  MvDecodingInit();
  ReleaseAllChannels();
  const RangeCase& c = GetParam();
  const Bytes file = MakeFile(c.kind, c.frames);
  std::vector<TMusicPtr> tracks;
  for (size_t t = 0; t < c.starts.size(); ++t) {
    tracks.push_back(MusicRange(Load(file), c.starts[t], t + 1 < c.starts.size() ? c.starts[t + 1] : -1));
    ASSERT_TRUE(tracks.back());
  }
  int joins = 0;
  const std::vector<float> split = Render(tracks, c.block, &joins);
  // Each track after the first must join once: three tracks give two joins.
  EXPECT_EQ(joins, static_cast<int>(tracks.size()) - 1);
  // The reference plays the same frames from the file as one music.
  int none = 0;
  // The reference starts at the first track's start, so FlacFirstTrackAfterStart is compared
  // against frames 1152 to 6000, not from 0.
  const std::vector<float> reference = Render({MusicRange(Load(file), c.starts[0], -1)}, c.block, &none);
  ASSERT_EQ(split.size(), reference.size());
  // Stops at the first differing sample and names its stereo frame (index halved).
  for (size_t i = 0; i < split.size(); ++i) ASSERT_EQ(split[i], reference[i]) << "frame " << i / 2;
}

INSTANTIATE_TEST_SUITE_P(Cuts, MusicRangeTracks, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RangeCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(MusicRange, SeeksLandRelativeToTheTrack) {
  MvDecodingInit();
  for (Kind kind : {Kind::kWav16, Kind::kFlac}) {
    SCOPED_TRACE(kind == Kind::kFlac ? "FLAC" : "WAV");
    const int64_t frames = 30000;
    const Bytes file = MakeFile(kind, frames);
    TMusicPtr whole = Load(file);
    ASSERT_TRUE(whole);
    const Bytes all = Drain(*whole->Music);
    // Both kinds are expected to deliver 16-bit stereo, so one frame is 4 bytes.
    const int32_t fb = 4;
    TMusicPtr track = MusicRange(Load(file), 10000, 20000);
    ASSERT_TRUE(track);
    // The 10000-frame track: 3111 bytes round down to frame 777; -5 clamps to 0; 99999 clamps to
    // the end, 10000, where the drain yields no bytes; 9999 leaves one frame.
    const struct {
      int64_t target;
      int32_t unit;
      int64_t frame;  // where the track lands, in its own frames
    } seeks[] = {{1234, kUnitFrames, 1234}, {4 * 777 + 3, kUnitBytes, 777}, {-5, kUnitFrames, 0},
                 {99999, kUnitFrames, 10000}, {9999, kUnitFrames, 9999}, {0, kUnitFrames, 0}};
    for (const auto& s : seeks) {
      SCOPED_TRACE(std::to_string(s.target));
      EXPECT_EQ(track->Seek(s.target, s.unit), s.frame * fb);
      EXPECT_EQ(track->GetPosition(kUnitFrames), s.frame);
      const Bytes got = Drain(*track->Music, 4 * 500);
      // The expected slice holds up to 500 frames, fewer when the seek lands within 500 frames of
      // the track's end.
      EXPECT_EQ(FirstDifference(got, Slice(all, (10000 + s.frame) * fb, std::min<int64_t>(500, 10000 - s.frame) * fb)), -1);
    }
  }
}

TEST(MusicRange, LoopsWithinItself) {
  MvDecodingInit();
  const Bytes file = MakeFile(Kind::kFlac, 12000);
  TMusicPtr whole = Load(file);
  ASSERT_TRUE(whole);
  const Bytes all = Drain(*whole->Music);
  TMusicPtr track = MusicRange(Load(file), 3000, 4500);
  ASSERT_TRUE(track);
  track->SetLoopMode(1);
  // Three passes over the 1500-frame track plus 10 frames, so the loop point is crossed three
  // times.
  const Bytes got = Drain(*track->Music, 4 * 1500 * 3 + 4 * 10);
  EXPECT_EQ(FirstDifference(got, Cyclic(Slice(all, 3000 * 4, 1500 * 4), static_cast<int64_t>(got.size()))), -1);
  // The status is still 1 after the three wraps.
  EXPECT_EQ(track->GetStatus(), 1);
}

TEST(MusicRange, RefusesARangeBeyondTheEnd) {
  MvDecodingInit();
  const Bytes file = MakeFile(Kind::kWav16, 1000);
  // For a 1000-frame file: start 999 leaves one frame; start 1000 or beyond is refused; an end at
  // or before the start is refused; a negative start is refused; an end past the file is accepted.
  const struct {
    int64_t start, end;
    bool ok;
  } cases[] = {{0, -1, true}, {999, -1, true}, {1000, -1, false}, {5000, 6000, false},
               {500, 500, false}, {500, 400, false}, {-1, 10, false}, {10, 100000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    std::string why;
    TMusicPtr track = MusicRange(Load(file), c.start, c.end, &why);
    EXPECT_EQ(track != nullptr, c.ok);
    EXPECT_EQ(why.empty(), c.ok);
  }
  // An end past the file is cut to the file's end: frames 10 to 1000 give 990.
  EXPECT_EQ(MusicRange(Load(file), 10, 100000)->GetLength(kUnitFrames), 990);
  std::string why;
  // A path that cannot be opened gives no music.
  EXPECT_FALSE(LoadMusicRange("/nonexistent/x.flac", 0, 10, &why));
}

}  // namespace

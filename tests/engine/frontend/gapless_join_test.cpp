// Gapless joins: tracks played one after another on one channel, each cued ahead of time on a
// thread of its own, come out as one stream. Split at odd frame counts, WAV and FLAC render
// bit for bit as the whole recording; Ogg Vorbis and a mix of formats as the tracks' own
// decodes laid end to end; across sample rates the sound stays continuous within the
// resampler's interpolation error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/decoders/source_drain.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/gapless_cue.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/t_mv_render_driver.h"
#include "platform/memory_bank.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/mix_harness.h"
#include "support/wav_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

TMusicPtr Load(const Bytes& file) {
  TMusicPtr music = LoadMusic(std::make_shared<MemoryBank>(file));
  EXPECT_TRUE(music);
  return music;
}

// Renders the files in order on one channel, as the player does: the next one is loaded and
// prepared on another thread while the one before plays, and cued as soon as the channel has
// none cued. Answers the whole output (44.1 kHz stereo float).
std::vector<float> RenderQueue(const std::vector<Bytes>& files, int32_t block, int* joins = nullptr) {
  TMvRenderDriver driver;
  EXPECT_EQ(driver.Startup(), 1);
  TMvChannelPtr channel = PlayMusic(Load(files[0]), 0);
  EXPECT_TRUE(channel);
  if (!channel) return {};
  size_t next = 1;
  int taken = 0;
  std::vector<float> out;
  std::vector<float> part(2 * static_cast<size_t>(block));
  for (int guard = 0; channel->Playing() && guard < 100000; ++guard) {
    if (TakeChannelJoin(*channel)) ++taken;
    if (next < files.size() && ChannelCuedCount(*channel) == 0) {
      PreparedMusicPtr prepared;
      std::thread loader([&] { prepared = PrepareNextMusic(Load(files[next])); });
      loader.join();
      EXPECT_TRUE(prepared);
      EXPECT_TRUE(CueNextMusic(*channel, std::move(prepared)));
      ++next;
    }
    driver.Render(part.data(), block);
    out.insert(out.end(), part.begin(), part.end());
  }
  if (TakeChannelJoin(*channel)) ++taken;
  EXPECT_EQ(channel->Playing(), 0);
  if (joins) *joins = taken;
  channel.reset();
  driver.Render(nullptr, 0);
  return out;
}

Bytes Wav16(const std::vector<int16_t>& interleaved, int channels = 2, uint32_t rate = 44100) {
  WavLayout layout;
  layout.channels = static_cast<uint16_t>(channels);
  layout.sampleRate = rate;
  return MakeWav(layout, Pcm16(interleaved));
}

Bytes Flac16(const std::vector<int16_t>& interleaved) {
  FlacEncoding e;
  e.frames = static_cast<int64_t>(interleaved.size() / 2);
  e.blocksize = 1152;
  return EncodeFlac(e, std::vector<int32_t>(interleaved.begin(), interleaved.end()));
}

Bytes Ogg(int64_t frames, uint32_t seed) {
  VorbisEncoding e;
  e.frames = frames;
  e.seed = seed;
  e.serial = static_cast<int>(seed);
  return EncodeVorbis(e);
}

// The interleaved 16-bit PCM our loader decodes from a file.
std::vector<int16_t> Decoded16(const Bytes& file) {
  TMusicPtr music = Load(file);
  if (!music) return {};
  EXPECT_EQ(music->GetBits(), 16);
  EXPECT_EQ(music->GetChannels(), 2);
  EXPECT_EQ(music->GetSampleRate(), 44100);
  const Bytes pcm = Drain(*music->Music);
  std::vector<int16_t> samples(pcm.size() / 2);
  std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  return samples;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& all, int64_t fromFrame, int64_t toFrame) {
  return {all.begin() + fromFrame * 2, all.begin() + toFrame * 2};
}

void ExpectSame(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "frame " << i / 2 << (i % 2 ? " right" : " left");
  }
}

enum class Kind { kWav, kFlac, kOgg };

struct SplitCase {
  const char* name;
  std::vector<Kind> kinds;  // one per track
  std::vector<int64_t> frames;
  int32_t block;
};

// Tracks of 16-bit stereo 44.1 kHz. A recording cut into WAV or FLAC tracks renders as the
// whole recording does; wherever an Ogg track is in the queue, the reference is every track's
// own decode laid end to end in one WAV (a lossy track does not decode to what was cut).
const SplitCase kSplits[] = {
    {"WavThreeOddCuts", {Kind::kWav, Kind::kWav, Kind::kWav}, {7777, 5001, 9137}, 1024},
    {"WavOddBlock", {Kind::kWav, Kind::kWav, Kind::kWav}, {1023, 777, 2049}, 333},
    {"FlacThreeOddCuts", {Kind::kFlac, Kind::kFlac, Kind::kFlac}, {4411, 12345, 6007}, 1024},
    {"OggThree", {Kind::kOgg, Kind::kOgg, Kind::kOgg}, {5003, 8821, 4409}, 1024},
    {"MixedFormats", {Kind::kFlac, Kind::kOgg, Kind::kWav}, {6151, 7003, 2999}, 1024},
};

class GaplessSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(GaplessSplit, RendersAsTheTracksLaidEndToEnd) {
  MvDecodingInit();
  ReleaseAllChannels();
  const SplitCase& c = GetParam();
  int64_t total = 0;
  for (int64_t f : c.frames) total += f;
  const std::vector<int16_t> recording = TestPattern16(total, 2, 11);
  std::vector<Bytes> tracks;
  std::vector<int16_t> laidEndToEnd;
  bool lossless = true;
  int64_t at = 0;
  for (size_t i = 0; i < c.kinds.size(); ++i) {
    const std::vector<int16_t> cut = Slice(recording, at, at + c.frames[i]);
    at += c.frames[i];
    Bytes file;
    if (c.kinds[i] == Kind::kWav) file = Wav16(cut);
    if (c.kinds[i] == Kind::kFlac) file = Flac16(cut);
    if (c.kinds[i] == Kind::kOgg) {
      file = Ogg(c.frames[i], static_cast<uint32_t>(i + 1));
      lossless = false;
    }
    ASSERT_FALSE(file.empty());
    const std::vector<int16_t> decoded = Decoded16(file);
    if (c.kinds[i] != Kind::kOgg) {
      ASSERT_EQ(decoded, cut) << "track " << i;
    }
    laidEndToEnd.insert(laidEndToEnd.end(), decoded.begin(), decoded.end());
    tracks.push_back(std::move(file));
  }
  int joins = 0;
  const std::vector<float> split = RenderQueue(tracks, c.block, &joins);
  EXPECT_EQ(joins, static_cast<int>(tracks.size()) - 1);
  const std::vector<float> reference = RenderQueue({Wav16(laidEndToEnd)}, c.block);
  ExpectSame(split, reference);
  if (lossless) ExpectSame(split, RenderQueue({Wav16(recording)}, c.block));
}

INSTANTIATE_TEST_SUITE_P(Tracks, GaplessSplit, testing::ValuesIn(kSplits),
                         [](const testing::TestParamInfo<SplitCase>& caseInfo) { return std::string(caseInfo.param.name); });

// One sine, cut into tracks of different sample rates and layouts: what comes out is that sine
// at 44.1 kHz, within the conversion's error, with no silent frame, repeated stretch or step at
// the joins; with either converter.
// lastPart: whether the last part (44.1 kHz) is checked too. The interpolator starts a part at the
// output rate on its own first frame, up to a frame earlier than its exact time (a 220 Hz sine
// moves by up to 0.016 then, as for a frame lost): with it, that part is left to the exactness
// test below.
void ExpectContinuousAcrossSampleRates(bool lastPart);

TEST(GaplessJoin, StaysContinuousAcrossSampleRates) {
  for (const char* converter : {"soxr", "cosine"}) {
    SCOPED_TRACE(converter);
    ASSERT_TRUE(Mv_SetResampler(converter));
    ExpectContinuousAcrossSampleRates(std::string(converter) == "soxr");
  }
  Mv_SetResampler("soxr");
}

void ExpectContinuousAcrossSampleRates(bool lastPart) {
  MvDecodingInit();
  ReleaseAllChannels();
  constexpr double kHz = 220.0;
  constexpr double kAmplitude = 0.5;
  struct Part {
    uint32_t rate;
    int channels;
    double seconds;
  };
  const Part parts[] = {{44100, 2, 0.1501}, {48000, 2, 0.0907}, {32000, 1, 0.1203}, {22050, 2, 0.0711}, {44100, 2, 0.05}};
  std::vector<Bytes> tracks;
  double start = 0.0;  // seconds
  double totalSeconds = 0.0;
  for (const Part& p : parts) {
    // Whole frames: the next part starts where this one's frames end.
    const auto frames = static_cast<int64_t>(std::llround(p.seconds * p.rate));
    std::vector<int16_t> pcm;
    for (int64_t k = 0; k < frames; ++k) {
      const double t = start + static_cast<double>(k) / p.rate;
      const auto s = static_cast<int16_t>(std::lround(32767.0 * kAmplitude * std::sin(2 * std::numbers::pi * kHz * t)));
      for (int ch = 0; ch < p.channels; ++ch) pcm.push_back(s);
    }
    tracks.push_back(Wav16(pcm, p.channels, p.rate));
    if (lastPart || &p != &parts[std::size(parts) - 1]) totalSeconds = start + static_cast<double>(frames) / p.rate;
    start += static_cast<double>(frames) / p.rate;
  }
  int joins = 0;
  const std::vector<float> out = RenderQueue(tracks, 1024, &joins);
  EXPECT_EQ(joins, 4);
  // No lead-in; the end of a part meets the next one's first frame, never silence.
  const auto frames = static_cast<int64_t>(totalSeconds * 44100.0) - 2;
  ASSERT_GE(static_cast<int64_t>(out.size()) / 2, frames);
  double worst = 0.0;
  int64_t worstAt = 0;
  for (int64_t k = 0; k < frames; ++k) {
    const double want = kAmplitude * std::sin(2 * std::numbers::pi * kHz * static_cast<double>(k) / 44100.0);
    for (int ch = 0; ch < 2; ++ch) {
      const double error = std::fabs(out[static_cast<size_t>(2 * k + ch)] - want);
      if (error > worst) {
        worst = error;
        worstAt = k;
      }
    }
  }
  // One frame missing or doubled at 220 Hz moves the sine by up to 0.016. A converted part lasts
  // its own length rounded to whole output frames (up to half a frame off, 0.008 at most here,
  // 0.007 measured, with the hold that meets a join); the interpolator's error stays below 0.003.
  EXPECT_LT(worst, 0.01) << "at output frame " << worstAt;
}

// A queue of four FLAC tracks at 44.1, 48, 96 and 44.1 kHz: both 44.1 kHz tracks reach the mix
// unchanged, sample for sample, the last one too after the converted ones (it starts on its own
// first frame), where the converted tracks' lengths put it; nothing follows it.
TEST(GaplessJoin, TracksAtTheOutputRateStayExactAfterOtherRates) {
  MvDecodingInit();
  ReleaseAllChannels();
  struct Track {
    uint32_t rate;
    int64_t frames;
  };
  const Track queue[] = {{44100, 20011}, {48000, 9001}, {96000, 15013}, {44100, 12007}};
  std::vector<Bytes> files;
  std::vector<std::vector<int16_t>> pcm;
  for (size_t i = 0; i < std::size(queue); ++i) {
    pcm.push_back(TestPattern16(queue[i].frames, 2, static_cast<uint32_t>(31 + i)));
    FlacEncoding e;
    e.sampleRate = queue[i].rate;
    e.frames = queue[i].frames;
    e.blocksize = 1152;
    files.push_back(EncodeFlac(e, std::vector<int32_t>(pcm.back().begin(), pcm.back().end())));
  }
  for (int32_t block : {1024, 333}) {
    SCOPED_TRACE(block);
    int joins = 0;
    const std::vector<float> out = RenderQueue(files, block, &joins);
    EXPECT_EQ(joins, 3);
    const std::vector<int16_t>& first = pcm.front();
    ASSERT_GE(out.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(out[i], ExpectedOutput16(first[i])) << "first track, frame " << i / 2;
    // Where the converted tracks' own lengths end (each within a frame).
    const double expected = 20011 + 9001 * 44100.0 / 48000 + 15013 * 44100.0 / 96000;
    const std::vector<int16_t>& last = pcm.back();
    int64_t start = -1;
    for (int64_t at = std::llround(expected) - 3; at <= std::llround(expected) + 3 && start < 0; ++at) {
      bool same = at >= 0 && static_cast<size_t>(2 * at) + last.size() <= out.size();
      for (size_t i = 0; same && i < last.size(); ++i) same = out[static_cast<size_t>(2 * at) + i] == ExpectedOutput16(last[i]);
      if (same) start = at;
    }
    ASSERT_GE(start, 0) << "the last track is not in the output unchanged near frame " << expected;
    EXPECT_NEAR(static_cast<double>(start), expected, 2.0);
    for (size_t i = static_cast<size_t>(2 * start) + last.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  }
}

// Where `want` (16-bit frames as the mix scales them) lies in `out` unchanged, sample for
// sample, searching `slack` frames around `near`; -1 when it is nowhere there.
int64_t FindUnchanged(const std::vector<float>& out, const std::vector<int16_t>& want, double near, int64_t slack) {
  for (int64_t at = std::llround(near) - slack; at <= std::llround(near) + slack; ++at) {
    bool same = at >= 0 && static_cast<size_t>(2 * at) + want.size() <= out.size();
    for (size_t i = 0; same && i < want.size(); ++i) same = out[static_cast<size_t>(2 * at) + i] == ExpectedOutput16(want[i]);
    if (same) return at;
  }
  return -1;
}

// A chained Ogg file whose links change rate plays each link at its own rate, joined as tracks
// are: the 44.1 kHz links reach the mix unchanged (the one after the 48 kHz link too), the
// 48 kHz link is converted once, and a file cued after the chain follows its last link, exact.
TEST(GaplessJoin, ChainedOggLinksOfOtherRatesPlayAsTracks) {
  MvDecodingInit();
  ReleaseAllChannels();
  struct Link {
    long rate;
    int64_t frames;
  };
  const Link links[] = {{44100, 30011}, {48000, 9001}, {44100, 12007}};
  Bytes chain;
  for (size_t i = 0; i < std::size(links); ++i) {
    VorbisEncoding e;
    e.sampleRate = links[i].rate;
    e.frames = links[i].frames;
    e.seed = static_cast<uint32_t>(7 + i);
    e.serial = static_cast<int>(40 + i);
    const Bytes bytes = EncodeVorbis(e);
    chain.insert(chain.end(), bytes.begin(), bytes.end());
  }
  const VorbisReference ref = DecodeVorbisReference(chain);
  ASSERT_TRUE(ref.ok);
  ASSERT_EQ(ref.links.size(), std::size(links));
  for (size_t i = 0; i < std::size(links); ++i) ASSERT_EQ(ref.links[i].pcmTotal, links[i].frames);
  const std::vector<int16_t> after = TestPattern16(5003, 2, 77);
  for (int32_t block : {1024, 333}) {
    SCOPED_TRACE(block);
    int joins = 0;
    const std::vector<float> out = RenderQueue({chain, Wav16(after)}, block, &joins);
    EXPECT_EQ(joins, 1) << "the links are parts of one file, the WAV a file of its own";
    const std::vector<int16_t>& first = ref.links[0].samples;
    ASSERT_GE(out.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(out[i], ExpectedOutput16(first[i])) << "first link, frame " << i / 2;
    const double thirdAt = 30011 + 9001 * 44100.0 / 48000;
    const int64_t third = FindUnchanged(out, ref.links[2].samples, thirdAt, 3);
    ASSERT_GE(third, 0) << "the third link is not in the output unchanged near frame " << thirdAt;
    // The 48 kHz link is there, converted once: as loud as it was encoded, not silence.
    double peak = 0.0;
    for (int64_t k = 30011 + 100; k < static_cast<int64_t>(thirdAt) - 100; ++k) peak = std::max(peak, std::fabs(static_cast<double>(out[static_cast<size_t>(2 * k)])));
    EXPECT_GT(peak, 0.05);
    const int64_t wav = FindUnchanged(out, after, static_cast<double>(third + 12007), 0);
    EXPECT_EQ(wav, third + 12007) << "the file cued after the chain follows its last link";
    EXPECT_EQ(static_cast<int64_t>(out.size()) / 2 / block, (third + 12007 + 5003 + block - 1) / block);
  }
}

// On a channel, such a chain counts its length and position over every link, and a seek into a
// link of another rate plays that link from the target at its own rate (one at the output rate
// unchanged, sample for sample), then on to the end.
TEST(GaplessJoin, SeeksInAChainedOggReachEveryLinkAtItsOwnRate) {
  MvDecodingInit();
  ReleaseAllChannels();
  Bytes chain;
  const long rates[] = {48000, 44100};
  const int64_t frames[] = {9001, 30011};
  for (size_t i = 0; i < 2; ++i) {
    VorbisEncoding e;
    e.sampleRate = rates[i];
    e.frames = frames[i];
    e.seed = static_cast<uint32_t>(21 + i);
    e.serial = static_cast<int>(60 + i);
    const Bytes bytes = EncodeVorbis(e);
    chain.insert(chain.end(), bytes.begin(), bytes.end());
  }
  const VorbisReference ref = DecodeVorbisReference(chain);
  ASSERT_EQ(ref.links.size(), 2u);
  TMvRenderDriver driver;
  ASSERT_EQ(driver.Startup(), 1);
  TMvChannelPtr channel = PlayMusic(Load(chain), 0);
  ASSERT_TRUE(channel);
  EXPECT_EQ(GetChannelLength(channel, kUnitFrames), 9001 + 30011);
  EXPECT_NEAR(static_cast<double>(GetChannelLength(channel, kUnitMilliseconds)), 9001 / 48.0 + 30011 / 44.1, 1.0);
  std::vector<float> block(2 * 1024);
  driver.Render(block.data(), 1024);
  const int64_t within = 12345;
  ASSERT_EQ(SeekChannelNow(channel, 9001 + within, kUnitFrames), 0);
  EXPECT_EQ(GetChannelPosition(channel, kUnitFrames), 9001 + within);
  std::vector<float> out;
  for (int guard = 0; channel->Playing() && guard < 1000; ++guard) {
    driver.Render(block.data(), 1024);
    out.insert(out.end(), block.begin(), block.end());
  }
  const std::vector<int16_t>& link = ref.links[1].samples;
  const size_t want = link.size() - static_cast<size_t>(2 * within);
  ASSERT_GE(out.size(), want);
  for (size_t i = 0; i < want; ++i) {
    ASSERT_EQ(out[i], ExpectedOutput16(link[static_cast<size_t>(2 * within) + i])) << "frame " << i / 2;
  }
  for (size_t i = want; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "after the end, frame " << i / 2;
  // Back into the 48 kHz link: converted again, its position counted from the start.
  ASSERT_EQ(SeekChannelNow(channel, 1000, kUnitFrames), 0);
  EXPECT_EQ(GetChannelPosition(channel, kUnitFrames), 1000);
  channel->SetPaused(0);
  double peak = 0.0;
  for (int i = 0; i < 4; ++i) {
    driver.Render(block.data(), 1024);
    for (float v : block) peak = std::max(peak, std::fabs(static_cast<double>(v)));
  }
  EXPECT_GT(peak, 0.05);
  EXPECT_GT(GetChannelPosition(channel, kUnitFrames), 1000 + 3000);
  EXPECT_LT(GetChannelPosition(channel, kUnitFrames), 9001);
  channel.reset();
  driver.Render(nullptr, 0);
}

// Several files are cued ahead, up to a limit, and followed in order, a short one included;
// a channel that ends with nothing cued stops as before.
TEST(GaplessJoin, CuedFilesFollowInOrderUpToALimit) {
  MvDecodingInit();
  ReleaseAllChannels();
  TMvRenderDriver driver;
  ASSERT_EQ(driver.Startup(), 1);
  const std::vector<int64_t> lengths = {3000, 17, 2500, 5, 4000};  // the first plays, the rest are cued
  std::vector<int16_t> all;
  std::vector<Bytes> files;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const std::vector<int16_t> pcm = TestPattern16(lengths[i], 2, static_cast<uint32_t>(i + 5));
    all.insert(all.end(), pcm.begin(), pcm.end());
    files.push_back(Wav16(pcm));
  }
  TMvChannelPtr channel = PlayMusic(Load(files[0]), 0);
  ASSERT_TRUE(channel);
  for (int i = 1; i <= kMaxCuedMusic; ++i) {
    EXPECT_TRUE(CueNextMusic(*channel, PrepareNextMusic(Load(files[static_cast<size_t>(i)])))) << i;
    EXPECT_EQ(ChannelCuedCount(*channel), i);
  }
  EXPECT_FALSE(CueNextMusic(*channel, PrepareNextMusic(Load(files[1])))) << "the limit is reached";
  EXPECT_FALSE(TakeChannelJoin(*channel));
  std::vector<float> out;
  std::vector<float> part(2048);
  for (int guard = 0; channel->Playing() && guard < 100; ++guard) {
    driver.Render(part.data(), 1024);
    out.insert(out.end(), part.begin(), part.end());
  }
  for (size_t i = 1; i < lengths.size(); ++i) {
    EXPECT_TRUE(TakeChannelJoin(*channel)) << i;
    EXPECT_EQ(channel->_music->GetLength(kUnitFrames), lengths[i]) << "the channel object follows the joins in order";
  }
  EXPECT_FALSE(TakeChannelJoin(*channel));
  EXPECT_EQ(GetChannelLength(channel, kUnitFrames), lengths.back());
  EXPECT_EQ(ChannelCuedCount(*channel), 0);
  EXPECT_EQ(channel->Playing(), 0) << "nothing cued: it stops at the end";
  ASSERT_GE(out.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(out[i], ExpectedOutput16(all[i])) << "frame " << i / 2;
  channel.reset();
  driver.Render(nullptr, 0);
}

}  // namespace

/*
 * Tests the mixing channel IMvChannel with sources built from a fixed PCM pattern: decoder-like
 * TestSources, optionally capped to short fills, and in-memory sounds. Pcm keeps the bytes and
 * recovers each sample's unscaled value, so expected output is computed apart from the channel's
 * resampler: exactly at step 1, and by raised-cosine interpolation otherwise. Playing cues a
 * source on an unregistered channel and unpauses it, and the harness's MixChannel then pulls
 * output in blocks. Other tests cover setters, unit conversion, pause, stop, seek, loops,
 * degenerate formats, re-cueing, registry reaping, effects placed before the source, and when the
 * source is asked to fill.
 */
#include "engine/mix/mv_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "engine/mix/channel_registry.h"
#include "support/mix_harness.h"
#include "engine/mix/mv_effect.h"
#include "engine/mix/mv_sound.h"
#include "engine/mix/reclaim_queue.h"
#include "support/test_source.h"
#include "support/wav_writer.h"

namespace {

// A decoder-like source, the same capped to short fills, or an in-memory sound.
enum class Kind { kDecoder, kShortFills, kSound };

// PCM of `frames` frames of a deterministic pattern in the given format, and its value before
// scaling (what the interpolation works on) and scale per sample.
struct Pcm {
  int32_t channels, bits;
  std::vector<uint8_t> bytes;
  int64_t frames;

  // Reads sample ch of a frame as the interpolation sees it before scaling: 8-bit as unsigned
  // centred on 128, 16-bit as signed via memcpy, and float as is. Frames outside [0, frames) read
  // as 0, which stands for the silence after the source ends.
  double Value(int64_t frame, int32_t ch) const {
    if (frame < 0 || frame >= frames) return 0.0;
    const size_t at = static_cast<size_t>(frame * channels + ch) * (bits / 8);
    // For example byte 0x80 gives 0 and byte 0x00 gives -128.
    if (bits == 8) return bytes[at] - 128.0;
    if (bits == 16) {
      int16_t v;
      std::memcpy(&v, &bytes[at], 2);
      return v;
    }
    float f;
    std::memcpy(&f, &bytes[at], 4);
    return f;
  }
  // 8-bit values are divided by 127 and 16-bit values by 32767; floats keep a scale of 1.
  double Scale() const { return bits == 8 ? 1.0 / 127 : bits == 16 ? 1.0 / 32767 : 1.0; }
};

// Builds the pattern as 16-bit samples and then narrows it. 16-bit samples are stored low byte
// first, 8-bit keeps only the high byte (0x1234 stores 0x12), and float stores s / 32768 as its
// four bytes.
Pcm MakePcm(int32_t channels, int32_t bits, int64_t frames) {
  Pcm p{channels, bits, {}, frames};
  const std::vector<int16_t> pattern = TestPattern16(frames, channels, 7);
  for (int16_t s : pattern) {
    if (bits == 16) {
      p.bytes.push_back(static_cast<uint8_t>(s));
      p.bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    } else if (bits == 8) {
      p.bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    } else {
      const float f = s / 32768.0f;
      const auto* b = reinterpret_cast<const uint8_t*>(&f);
      p.bytes.insert(p.bytes.end(), b, b + 4);
    }
  }
  return p;
}

// A sound is created over pcm's bytes with looping off (last argument 0); the other kinds copy the
// bytes into a TestSource.
MvRef<IMvMusic> MakeSource(Kind kind, const Pcm& pcm, int32_t rate) {
  if (kind == Kind::kSound) {
    return Mv_CreateSound(pcm.channels, pcm.bits, rate, static_cast<int64_t>(pcm.bytes.size()), pcm.bytes.data(), 0);
  }
  TestSource* s = TestSource::Create(pcm.bytes, pcm.channels, pcm.bits, rate);
  if (kind == Kind::kShortFills) s->maxFill.store(25 * pcm.channels * (pcm.bits / 8));  // 25 frames per fill
  return MvRef<IMvMusic>(s);
}

// A channel (not registered) playing `source` from the start.
struct Playing {
  IMvChannel channel;
  MvRef<IMvMusic> source;  // given back before the channel gives back its own
  // The re-cue test shows that cueing leaves the channel not playing, so unpausing comes last and
  // the first Mix already plays.
  Playing(MvRef<IMvMusic> src, float rate = 1.0f) : source(std::move(src)) {
    Cue(source.get(), &channel);
    channel.SetRate(rate);
    channel.SetPaused(0);
  }
  // Wraps a freshly created raw source, as the tests pass TestSource::Create results directly.
  explicit Playing(IMvMusic* src, float rate = 1.0f) : Playing(MvRef<IMvMusic>(src), rate) {}
};

// A stop case: source format and sample rate, channel rate, source length in frames, and output
// block size.
struct EndCase {
  const char* name;
  Kind kind;
  int32_t channels, bits, sampleRate;
  float rate;
  int64_t frames;
  int32_t block;
};

// Uses each case's name as the test suffix.
std::string Name(const testing::TestParamInfo<EndCase>& info) { return info.param.name; }

class ChannelEnd : public testing::TestWithParam<EndCase> {};

}  // namespace

// Everything a source delivers is mixed, in order, and then the channel stops: at rate 1.0 a
// 44.1 kHz source comes out sample for sample (value * scale as float) from its first frame on,
// with no lead-in; at other steps it follows the continuous raised-cosine interpolation of the
// source (zeros after it) from source frame 0 on, across every fill seam.
TEST_P(ChannelEnd, DeliveredFramesAllComeOutThenSilence) {
  const EndCase& c = GetParam();
  const Pcm pcm = MakePcm(c.channels, c.bits, c.frames);
  Playing p(MakeSource(c.kind, pcm, c.sampleRate), c.rate);
  // Source frames advanced per output frame: the source rate over 44100, times the channel rate.
  // For example 22050 Hz at rate 1.1 gives 0.55.
  const double step = c.sampleRate / 44100.0 * static_cast<double>(c.rate);
  // Output frames that still carry source material, plus one. For example 3000 frames at step 0.55
  // give ceil(5454.5...) + 1 = 5456.
  const int64_t produced = static_cast<int64_t>(std::ceil(c.frames / step)) + 1;
  // 3000 extra frames of mixing leave room to see the stop and the silence after it.
  const int64_t total = produced + 3000;

  std::vector<float> out;
  int64_t stoppedAfter = -1;  // frames mixed when Playing() first answered 0
  // Mixes one block at a time and checks Playing() after each, so the stop is located to within
  // one block.
  for (int64_t done = 0; done < total; done += c.block) {
    const std::vector<float> block = MixChannel(p.channel, c.block, c.block);
    out.insert(out.end(), block.begin(), block.end());
    if (stoppedAfter < 0 && p.channel.Playing() == 0) stoppedAfter = done + c.block;
  }
  ASSERT_GE(stoppedAfter, 0) << "the channel never stopped";

  int64_t last = -1;  // last output frame that carries source material
  for (int64_t k = 0; k < static_cast<int64_t>(out.size() / 2); ++k) {
    double expected[2] = {0, 0};
    {
      // Output frame k maps to source position k * step, with frame 0 on source frame 0, so there
      // is no lead-in.
      const double q = static_cast<double>(k) * step;  // source position
      if (q < c.frames) {
        last = k;
        const auto i = static_cast<int64_t>(std::floor(q));
        const double t = q - i;
        // Raised-cosine weight: 0 at t = 0, 0.5 at t = 0.5 and 1 at t = 1. For example t = 0.25
        // gives (1 - cos(pi/4)) / 2, about 0.146.
        const double w = (1.0 - std::cos(std::numbers::pi * t)) * 0.5;
        for (int ch = 0; ch < 2; ++ch) {
          // A mono source feeds both output sides from its only channel.
          const int32_t sc = c.channels == 1 ? 0 : ch;
          // Value reads 0 past the last frame, so the final source frame is blended toward
          // silence.
          expected[ch] = ((1.0 - w) * pcm.Value(i, sc) + w * pcm.Value(i + 1, sc)) * pcm.Scale();
        }
      }
    }
    for (int ch = 0; ch < 2; ++ch) {
      const float got = out[2 * k + ch];
      // At step 1, t is always 0, so the output must equal value * scale exactly as a float. At
      // other steps a 2e-6 tolerance covers the channel's own arithmetic.
      if (step == 1.0) {
        ASSERT_EQ(got, static_cast<float>(expected[ch])) << "frame " << k << " side " << ch;
      } else {
        ASSERT_NEAR(got, expected[ch], 2e-6) << "frame " << k << " side " << ch;
      }
    }
  }
  if (step == 1.0) {
    EXPECT_EQ(last, c.frames - 1);  // frames 0 .. N-1, no lead-in
  }
  // It stops in the block that mixed its last frame, not before and not later.
  EXPECT_GT(stoppedAfter, last);
  EXPECT_LE(stoppedAfter - c.block, last);
}

// The cases cover one frame, sizes around 256 frames and 1024 bytes, block sizes that do not
// divide the length, blocks of one frame, short fills, a sound, mono, 8-bit and float, and steps
// above and below 1.
INSTANTIATE_TEST_SUITE_P(
    Formats, ChannelEnd,
    testing::Values(
        EndCase{"Decoder16StereoOneFrame", Kind::kDecoder, 2, 16, 44100, 1.0f, 1, 1024},
        EndCase{"Decoder16Stereo255", Kind::kDecoder, 2, 16, 44100, 1.0f, 255, 1024},
        EndCase{"Decoder16Stereo256", Kind::kDecoder, 2, 16, 44100, 1.0f, 256, 333},
        EndCase{"Decoder16Stereo1020Bytes", Kind::kDecoder, 2, 16, 44100, 1.0f, 510, 1024},
        EndCase{"Decoder16Stereo5000OddBlocks", Kind::kDecoder, 2, 16, 44100, 1.0f, 5000, 333},
        EndCase{"Decoder16StereoBlockOfOne", Kind::kDecoder, 2, 16, 44100, 1.0f, 700, 1},
        EndCase{"ShortFills16Stereo", Kind::kShortFills, 2, 16, 44100, 1.0f, 3001, 1024},
        EndCase{"Sound16Stereo", Kind::kSound, 2, 16, 44100, 1.0f, 4097, 1024},
        EndCase{"Decoder16Mono", Kind::kDecoder, 1, 16, 44100, 1.0f, 2049, 500},
        EndCase{"Decoder8Stereo", Kind::kDecoder, 2, 8, 44100, 1.0f, 1500, 1024},
        EndCase{"DecoderFloatStereo", Kind::kDecoder, 2, 32, 44100, 1.0f, 1000, 257},
        EndCase{"Decoder22050", Kind::kDecoder, 2, 16, 22050, 1.0f, 3000, 1024},
        EndCase{"Decoder22050Rate1p1", Kind::kDecoder, 2, 16, 22050, 1.1f, 3000, 1024},
        EndCase{"Decoder48000", Kind::kDecoder, 2, 16, 48000, 1.0f, 6000, 1024},
        EndCase{"Decoder32000Mono", Kind::kDecoder, 1, 16, 32000, 1.0f, 4000, 999},
        EndCase{"DecoderRate2p5", Kind::kDecoder, 2, 16, 44100, 2.5f, 5000, 1024},
        EndCase{"ShortFillsRate1p5", Kind::kShortFills, 2, 16, 44100, 1.5f, 3000, 1024}),
    Name);

TEST(Channel, SettersClampAndStore) {
  IMvChannel ch;
  // Negative and NaN volumes become 0, while 3.0 is kept both on the channel and in the resampler
  // controls, so there is no clamp at 1.
  ch.SetVolume(-0.5f);
  EXPECT_EQ(ch.volume.load(), 0.0f);
  ch.SetVolume(std::nanf(""));
  EXPECT_EQ(ch.resampler.controls.volume.load(), 0.0);
  ch.SetVolume(3.0f);
  EXPECT_EQ(ch.volume.load(), 3.0f);
  EXPECT_EQ(ch.resampler.controls.volume.load(), 3.0);
  // Pan 2.0 is held to fully right and -1 to fully left; NaN then leaves the right gain at 1.
  ch.SetPan(2.0f);
  EXPECT_EQ(ch.resampler.controls.gainLeft.load(), 0.0);
  EXPECT_EQ(ch.resampler.controls.gainRight.load(), 1.0);
  ch.SetPan(-1.0f);
  EXPECT_EQ(ch.resampler.controls.gainLeft.load(), 1.0);
  EXPECT_EQ(ch.resampler.controls.gainRight.load(), 0.0);
  ch.SetPan(std::nanf(""));
  EXPECT_EQ(ch.resampler.controls.gainRight.load(), 1.0);
  // SetPaused(2) leaves the channel playing; only 1 pauses it here.
  ch.SetPaused(2);
  EXPECT_EQ(ch.Playing(), 1);
  ch.SetPaused(1);
  EXPECT_EQ(ch.Playing(), 0);
  // Any nonzero loop mode is stored as 1, while a negative rate is passed to the resampler as it
  // is.
  ch.SetLoopMode(7);
  EXPECT_EQ(ch.GetLoopMode(), 1);
  ch.SetRate(-2.0f);
  EXPECT_EQ(ch.resampler.controls.rate.load(), -2.0);
}

// 400000 bytes of stereo 16-bit audio are 100000 frames, or 2267 ms at 44.1 kHz after truncation.
// A byte position of 100000 is 25000 frames, or 566 ms.
TEST(Channel, PositionLengthAndLoopPointsInUnits) {
  std::vector<uint8_t> pcm(400000);
  Playing p(TestSource::Create(pcm, 2, 16, 44100));
  p.channel.position.store(100000);
  EXPECT_EQ(p.channel.GetPosition(kUnitBytes), 100000);
  EXPECT_EQ(p.channel.GetPosition(kUnitFrames), 25000);
  EXPECT_EQ(p.channel.GetPosition(kUnitMilliseconds), 566);
  EXPECT_EQ(p.channel.GetLength(kUnitFrames), 100000);
  EXPECT_EQ(p.channel.GetLength(kUnitMilliseconds), 2267);
  EXPECT_EQ(p.channel.GetPosition(kUnitRow), 0);  // the source's answer
  // Loop points are given in frames and stored in bytes: 10 and 20 frames of 4 bytes become 40 and
  // 80.
  p.channel.SetLoopPoints(10, 20);
  EXPECT_EQ(p.channel.loopStart.load(), 40);
  EXPECT_EQ(p.channel.loopLength.load(), 80);
  EXPECT_EQ(p.channel.IsSeekable(), 1);

  IMvChannel empty;  // no source: nothing to convert with
  EXPECT_EQ(empty.GetPosition(kUnitFrames), 0);
  EXPECT_EQ(empty.GetLength(kUnitMilliseconds), 0);
  EXPECT_EQ(empty.GetPosition(kUnitOrder), 0);
  EXPECT_EQ(empty.IsSeekable(), 0);
}

// With no source, or while paused, Mix leaves the caller's block untouched, and a paused channel
// reports levels of 0.
TEST(Channel, LeavesTheBlockAloneWithoutSourceOrWhenPaused) {
  std::vector<float> out(64, 0.5f);
  IMvChannel none;
  none.SetPaused(0);
  none.Mix(out.data(), 32);
  EXPECT_EQ(out, std::vector<float>(64, 0.5f));

  Playing p(TestSource::Create(std::vector<uint8_t>(4000, 0x40), 2, 16, 44100));
  p.channel.SetPaused(1);
  p.channel.Mix(out.data(), 32);
  EXPECT_EQ(out, std::vector<float>(64, 0.5f));
  double l = 1, r = 1;
  p.channel.GetLevels(&l, &r);
  EXPECT_EQ(l, 0.0);
  EXPECT_EQ(r, 0.0);
}

TEST(Channel, PausedChannelWithAdjusterIsMixedWithTheSourceStopped) {
  auto* src = TestSource::Create(std::vector<uint8_t>(40000, 0x40), 2, 16, 44100);
  Playing p(src);
  p.channel.SetPaused(1);
  Mv_SetChannelRateAdjuster(&p.channel, 0.5);
  MixChannel(p.channel, 2048, 1024);
  EXPECT_GT(src->fills.load(), 0);
  EXPECT_EQ(src->status.load(), 0);
  EXPECT_EQ(src->position.load(), 0);  // it delivered nothing
  EXPECT_EQ(p.channel.Playing(), 0);
  EXPECT_NEAR(p.channel.resampler.Step(), 0.5 * 0.9 * 0.9 * 0.9 * 0.9, 0.06);  // decaying
}

// Same-sign amounts add (0.1 then 0.2 gives 0.3, and -0.05 twice gives -0.1), an opposite sign
// replaces, and 0 or infinity leaves the value at 0.4.
TEST(Channel, RateAdjusterReplacesOnOppositeSignAndAddsOtherwiseAtTheNextBlock) {
  Playing p(TestSource::Create(std::vector<uint8_t>(40000, 0x40), 2, 16, 44100));
  p.channel.SetPaused(1);
  struct Step {
    double amount, after;
  } steps[] = {{0.1, 0.1}, {0.2, 0.3}, {-0.05, -0.05}, {-0.05, -0.1}, {0.4, 0.4}, {0.0, 0.4}, {INFINITY, 0.4}};
  double before = 0.0;
  for (const Step& s : steps) {
    Mv_SetChannelRateAdjuster(&p.channel, s.amount);
    // The adjuster is the audio thread's: the request waits for the channel's next block.
    EXPECT_EQ(p.channel.resampler.controls.adjuster.load(), before) << s.amount;
    MixChannel(p.channel, 1, 1);  // one frame: far from the first decay
    EXPECT_NEAR(p.channel.resampler.controls.adjuster.load(), s.after, 1e-15) << s.amount;
    before = p.channel.resampler.controls.adjuster.load();
  }
}

TEST(Channel, StopAndResumeContinueWithoutLosingAFrame) {
  const Pcm pcm = MakePcm(2, 16, 20000);
  Playing whole(MakeSource(Kind::kDecoder, pcm, 44100));
  const std::vector<float> reference = MixChannel(whole.channel, 6000, 1000);

  Playing p(MakeSource(Kind::kDecoder, pcm, 44100));
  std::vector<float> out = MixChannel(p.channel, 2500, 1000);
  // 2500 frames are played before the stop, 1000 silent frames during it, and 3500 after resuming
  // in blocks of 700. Matching the 6000-frame reference shows that no frame is lost or repeated
  // across the stop.
  p.channel.Stop();
  const std::vector<float> silent = MixChannel(p.channel, 1000, 1000);
  EXPECT_EQ(silent, std::vector<float>(2000, 0.0f));
  p.channel.SetPaused(0);
  const std::vector<float> rest = MixChannel(p.channel, 3500, 700);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(out, reference);
}

TEST(Channel, SeekKeepsTheBufferedBlockThenJumps) {
  const Pcm pcm = MakePcm(2, 16, 50000);
  Playing p(MakeSource(Kind::kDecoder, pcm, 44100));
  MixChannel(p.channel, 1000, 1000);
  p.channel.Seek(30000, kUnitFrames);
  EXPECT_EQ(p.channel.GetPosition(kUnitFrames), 30000);
  const std::vector<float> out = MixChannel(p.channel, 600, 600);
  // Output frame 1000 shows source frame 1000; the buffer still holds a little of the old data.
  EXPECT_EQ(out[0], Expected16(static_cast<int16_t>(pcm.Value(1000, 0))));
  // Somewhere within one buffer the new position starts, and runs on in order.
  int64_t jump = -1;
  for (int64_t k = 0; k < 600 && jump < 0; ++k) {
    // A jump needs two consecutive output frames to match source frames 30000 and 30001, so a
    // chance match on one value is not taken.
    if (out[2 * k] == Expected16(static_cast<int16_t>(pcm.Value(30000, 0))) &&
        out[2 * k + 2] == Expected16(static_cast<int16_t>(pcm.Value(30001, 0)))) {
      jump = k;
    }
  }
  ASSERT_GT(jump, 0);
  // The old data left in the buffer must last no more than 256 output frames.
  EXPECT_LE(jump, 256);
  for (int64_t k = jump; k < 600; ++k) ASSERT_EQ(out[2 * k], Expected16(static_cast<int16_t>(pcm.Value(30000 + k - jump, 0))));
}

// Once the end is reached the position reads 0 bytes, so unpausing replays from the first frame,
// gives the same 4096 frames, and stops again.
TEST(Channel, AfterTheEndUnpausingPlaysAgainFromTheStart) {
  const Pcm pcm = MakePcm(2, 16, 3000);
  Playing p(MakeSource(Kind::kDecoder, pcm, 44100));
  const std::vector<float> first = MixChannel(p.channel, 4096, 1024);
  ASSERT_EQ(p.channel.Playing(), 0);
  EXPECT_EQ(p.channel.GetPosition(kUnitBytes), 0);
  p.channel.SetPaused(0);
  const std::vector<float> second = MixChannel(p.channel, 4096, 1024);
  EXPECT_EQ(first, second);
  EXPECT_EQ(p.channel.Playing(), 0);
}

// The source and the channel both loop. 3000 output frames over a 700-frame source cross the seam
// four times; only the left side is checked.
TEST(Channel, LoopingDecoderWrapsSeamlessly) {
  const Pcm pcm = MakePcm(2, 16, 700);
  auto* src = TestSource::Create(pcm.bytes, 2, 16, 44100);
  src->SetLoopMode(1);
  Playing p(src);
  p.channel.SetLoopMode(1);
  const std::vector<float> out = MixChannel(p.channel, 3000, 1024);
  for (int64_t k = 0; k < 3000; ++k) ASSERT_EQ(out[2 * k], Expected16(static_cast<int16_t>(pcm.Value(k % 700, 0)))) << k;
  EXPECT_EQ(p.channel.Playing(), 1);
}

// Cases the channel treats as unusable: 4-bit samples, zero or negative channels, zero bits, 600
// float channels, and zero or negative sample rates. Each must stop at once, without a fill,
// without touching the block and without changing the source status.
TEST(Channel, DegenerateFrameSizeOrRateEndsAtOnce) {
  struct Case {
    int32_t channels, bits, rate;
  } cases[] = {{2, 4, 44100}, {0, 16, 44100}, {-3, 16, 44100}, {2, 0, 44100}, {600, 32, 44100}, {2, 16, 0}, {2, 16, -5}};
  for (auto [channels, bits, rate] : cases) {
    auto* src = TestSource::Create(std::vector<uint8_t>(9000, 0x55), channels, bits, rate);
    Playing p(src);
    std::vector<float> out(200, 0.25f);
    p.channel.Mix(out.data(), 100);
    EXPECT_EQ(out, std::vector<float>(200, 0.25f)) << channels << "x" << bits;
    EXPECT_EQ(p.channel.Playing(), 0);
    EXPECT_EQ(src->status.load(), 0);
    EXPECT_EQ(src->fills.load(), 0);
  }
}

TEST(Channel, CueingAWiderFormatOnAPlayedChannelStaysInTheBuffer) {
  // 8-bit mono leaves counts of up to 1024 frames; float stereo holds 128.
  const Pcm narrow = MakePcm(1, 8, 5000);
  const Pcm wide = MakePcm(2, 32, 5000);
  // Played counts below, at and above 1024 frames leave the resampler filled to different degrees
  // before the re-cue.
  for (int32_t played : {1, 300, 1023, 1500}) {
    IMvChannel ch;
    const MvRef<IMvMusic> a = MakeSource(Kind::kDecoder, narrow, 44100);
    Cue(a.get(), &ch);
    ch.SetRate(0.37f);
    ch.SetPaused(0);
    MixChannel(ch, played, 1024);
    const MvRef<IMvMusic> b = MakeSource(Kind::kDecoder, wide, 44100);
    Cue(b.get(), &ch);
    // After the re-cue, the buffered count and read position must fit the wider format's 128
    // frames.
    EXPECT_LE(ch.resampler.FramesAvailable(), 128);
    EXPECT_LE(ch.resampler.ReadPosition(), 127.0);
    ch.SetPaused(0);
    const std::vector<float> out = MixChannel(ch, 2000, 1024);
    // Every sample must be finite and within ±1.
    for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
  }
}

// Cueing the same source twice must keep its only reference alive across the swap. Afterwards the
// channel is not playing, and the loop covers all 4000 bytes.
TEST(Channel, CueingTheSameSourceAgainKeepsItAlive) {
  IMvChannel ch;
  auto* src = TestSource::Create(std::vector<uint8_t>(4000, 1), 2, 16, 44100);
  Cue(src, &ch);
  EXPECT_EQ(src->GetRefCount(), 1);
  Cue(src, &ch);  // the channel holds the only reference
  EXPECT_EQ(src->GetRefCount(), 1);
  EXPECT_EQ(ch.source.Get(), src);
  EXPECT_EQ(src->status.load(), 1);
  EXPECT_EQ(ch.Playing(), 0);
  EXPECT_EQ(ch.loopLength.load(), 4000);
}

// Cue with a null channel creates and registers a new channel; each adds a reference, which with
// the test's own makes 3. Reaping takes a channel only once it is both released and stopped. The
// destruction happens later through ReclaimQueue, and only then does its source reference drop.
TEST(ChannelRegistry, CueRegistersNewChannelsAndReapingTakesOnlyStoppedReleasedOnes) {
  ReleaseAllChannels();
  const MvRef<TestSource> src(TestSource::Create(std::vector<uint8_t>(4000, 1), 2, 16, 44100));
  IMvChannel* a = Cue(src.get(), nullptr);
  IMvChannel* b = Cue(src.get(), nullptr);
  EXPECT_EQ(CountChannels(), 2);
  EXPECT_EQ(src->GetRefCount(), 3);
  {
    // ChannelList and ReapReleasedChannels are used only under the registry lock.
    std::lock_guard<MvMutex> registry(ChannelRegistryLock());
    EXPECT_EQ(ChannelList().front(), a);
    EXPECT_EQ(ChannelList().back(), b);
  }
  b->SetPaused(0);
  EXPECT_FALSE(ReclaimIfReleased(a));  // no release asked
  Mv_ReleaseChannel(b);
  EXPECT_FALSE(ReclaimIfReleased(b));  // still playing
  {
    std::lock_guard<MvMutex> registry(ChannelRegistryLock());
    EXPECT_EQ(ReapReleasedChannels(), 0);
    b->Stop();
    EXPECT_EQ(ReapReleasedChannels(), 1);
  }
  EXPECT_EQ(CountChannels(), 1);
  ReclaimQueue::DestroyQueued();  // the reaped channel is destroyed off the mix pass
  EXPECT_EQ(src->GetRefCount(), 2);
  ReleaseAllChannels();
  EXPECT_EQ(CountChannels(), 0);
  EXPECT_EQ(src->GetRefCount(), 1);
}

namespace {
// Passes its linked source through unchanged.
class PassThrough final : public IMvEffect {
 public:
  // Counts Attach calls, so the test can see that adding to a null channel does not attach the
  // effect again.
  int attached = 0;
  void Attach() override { ++attached; }
  int32_t FillBuffer(uint8_t* buffer, int32_t n) override {
    // Forwards to the linked source and copies its position and status, so the channel sees the
    // source's progress through the effect.
    const int32_t got = link->FillBuffer(buffer, n);
    position.store(link->position.load());
    status.store(link->status.load());
    return got;
  }
  int64_t Seek(int64_t p, int32_t u) override { return link->Seek(p, u); }
};
}  // namespace

TEST(ChannelEffect, AttachLinksTheSourceAndTakesItsPlace) {
  const Pcm pcm = MakePcm(2, 16, 3000);
  const MvRef<TestSource> src(TestSource::Create(pcm.bytes, 2, 16, 44100));
  auto* effect = new PassThrough;
  effect->channels.store(2);
  effect->bits.store(16);
  effect->sampleRate.store(44100);
  {
    IMvChannel ch;
    Cue(src.get(), &ch);
    Mv_AddEffect(&ch, effect);
    // A null channel is ignored: attached stays at 1.
    Mv_AddEffect(nullptr, effect);
    EXPECT_EQ(effect->attached, 1);
    EXPECT_EQ(effect->link, src.get());
    // The effect now stands in as the channel's source, with the original source as its link.
    EXPECT_EQ(ch.source.Get(), effect);
    ch.SetPaused(0);
    const std::vector<float> out = MixChannel(ch, 200, 200);
    EXPECT_EQ(out[2 * 10], Expected16(static_cast<int16_t>(pcm.Value(10, 0))));
  }  // the channel lets go of the effect, the effect of the source
  // Only the test's reference remains once the channel and the effect are gone.
  EXPECT_EQ(src->GetRefCount(), 1);
}

TEST(Channel, ABlockThatNeedsNoFillDoesNotCallTheSource) {
  auto* src = TestSource::Create(MakePcm(2, 16, 5000).bytes, 2, 16, 22050);  // step 0.5
  Playing p(src);
  MixChannel(p.channel, 10, 10);  // lead-in and the first fill
  const int32_t fills = src->fills.load();
  EXPECT_GE(fills, 1);
  for (int i = 0; i < 4; ++i) MixChannel(p.channel, 100, 100);  // 255 new frames last 510 output frames
  EXPECT_EQ(src->fills.load(), fills);
  // These 200 frames pass the 510 buffered output frames, so exactly one more fill is needed.
  MixChannel(p.channel, 200, 200);
  EXPECT_EQ(src->fills.load(), fills + 1);
}

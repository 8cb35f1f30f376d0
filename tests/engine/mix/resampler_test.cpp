/*
 * Tests a Resampler that turns source PCM of a given format into stereo float frames added onto an
 * output block. MixBlock drives it as a channel would: Begin with the block, then, while Run()
 * returns 1, fill FillBytes() bytes at FillTarget() and report the count through Refill. Fresh
 * sets a 2-channel, 32-bit, 44100 output format, then the source format, and makes it active. The
 * tests cover the raised-cosine weight table, interpolation, the step built from rates and the
 * adjuster, every source format, pan gains, adjuster decay, level meters, backward play, and
 * bit-exact pass-through at equal rates.
 */
#include "engine/mix/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "engine/core/master_volume.h"
#include "support/mix_harness.h"
#include "engine/core/raised_cosine.h"

namespace {

using FillFn = std::function<int32_t(uint8_t* target, int32_t size)>;

// One output block, called exactly as the channel's Mix calls the resampler.
int MixBlock(Resampler& r, float* out, int32_t frames, const FillFn& fill) {
  // Counts the refills the block needed; this count is the return value.
  int fills = 0;
  // The size is in bytes: two float channels of 4 bytes each, so 8 bytes per output frame.
  r.Begin(out, static_cast<int64_t>(frames) * 8);
  while (r.Run() == 1) {
    uint8_t* target = r.FillTarget();
    const int32_t size = r.FillBytes();
    r.ClearFillArea();
    r.Refill(fill(target, size));
    ++fills;
  }
  return fills;
}

FillFn Zeros() {
  // Writes nothing but reports a full fill, so the source never looks exhausted and only the
  // cleared area is read.
  return [](uint8_t*, int32_t size) { return size; };
}

struct Fresh : Resampler {
  Fresh(int32_t channels, int32_t bits, double rate) {
    Init(2, 32, 44100);
    SetSource(channels, bits, rate);
    // Active, so the step follows the source and playback rates; with SetActive(0) only the
    // adjuster moves the read position.
    SetActive(1);
  }
};

}  // namespace

TEST(RaisedCosine, TableMatchesTheFormulaAndIsExactAtZero) {
  const RaisedCosine::Entry* table = RaisedCosine::Table();
  // A weight of exactly 0 at t = 0 is what makes whole-numbered positions return the first sample
  // unchanged.
  EXPECT_EQ(RaisedCosine::Weight(table, 0.0), 0.0);
  double worst = 0.0;
  const int kPoints = 400000;
  for (int k = 0; k < kPoints; ++k) {
    // The 0.37 offset keeps every t between table points, so the check covers the table's
    // in-between values, not just its stored ones.
    const double t = (k + 0.37) / kPoints;  // off the table's grid
    const double exact = (1.0 - std::cos(std::numbers::pi * t)) * 0.5;
    worst = std::max(worst, std::fabs(RaisedCosine::Weight(table, t) - exact));
  }
  EXPECT_LT(worst, 2e-7);  // documented bound; the requirement is 1e-6
  // Any t: period 2, and w(1 + u) = 1 - w(u).
  for (double t : {-3.25, -0.5, 0.0, 0.75, 1.25, 2.0, 5.5}) {
    // The period is 2, so -3.25 behaves as 0.75: (1 - cos 0.75π) / 2 = 0.85355.
    EXPECT_NEAR(RaisedCosine::WeightAny(t), (1.0 - std::cos(std::numbers::pi * t)) * 0.5, 1e-6) << t;
  }
}

TEST(ResamplerInterpolate, RaisedCosineNotLinearAndExactAtWholePositions) {
  // The result is a + (b - a) × w(t): 1000 × 0.146447 = 146.447, where linear interpolation would
  // give 250.
  EXPECT_NEAR(Resampler::Interpolate(0, 1000, 0.25), 146.447, 1e-3);
  EXPECT_NEAR(Resampler::Interpolate(0, 1000, 0.5), 500.0, 1e-3);
  EXPECT_NEAR(Resampler::Interpolate(0, 1000, 0.75), 853.553, 1e-3);
  EXPECT_NEAR(Resampler::Interpolate(0, 1000, 3.75), 853.553, 1e-3);  // whole part removed
  for (double a : {-32768.0, -1.0, 0.0, 12345.0, 32767.0}) EXPECT_EQ(Resampler::Interpolate(a, 999.0, 0.0), a);
  // 8-bit samples are unsigned around 128: 128 → 0, 255 → 127, 0 → -128. With 128 and 228, that is
  // 0 and 100, and w(0.5) = 0.5 gives 50.
  EXPECT_EQ(Resampler::Interpolate8(128, 255, 0.0), 0.0);
  EXPECT_EQ(Resampler::Interpolate8(255, 0, 0.0), 127.0);
  EXPECT_EQ(Resampler::Interpolate8(0, 255, 0.0), -128.0);
  EXPECT_NEAR(Resampler::Interpolate8(128, 228, 0.5), 50.0, 1e-4);
}

TEST(ResamplerStep, FollowsSourceRateRateAndAdjuster) {
  struct Case {
    double srcRate, rate, adjuster;
    int32_t active;
    double step;
  } cases[] = {
      {44100, 1.0, 0.0, 1, 1.0},           {22050, 1.0, 0.0, 1, 0.5},
      {48000, 1.0, 0.0, 1, 48000.0 / 44100}, {44100, 1.1, 0.0, 1, 1.1 * 1.0},
      {44100, 1.0, 0.25, 1, 1.25},         {44100, 1.0, 0.25, 0, 0.25},  // paused: only the adjuster
      {44100, 1.0, 0.0, 0, 0.0},           {44100, -1.0, 0.0, 1, -1.0},
      {44100, std::nan(""), 0.0, 1, 0.0},  // a non-finite step does not move
  };
  for (const Case& c : cases) {
    Fresh r(2, 16, c.srcRate);
    // The rate goes through float first. 1.1f differs from 1.1 by about 2.4e-8, which the 1e-7
    // tolerance absorbs.
    r.controls.rate.store(static_cast<double>(static_cast<float>(c.rate)));
    r.controls.adjuster.store(c.adjuster);
    r.SetActive(c.active);
    std::vector<float> out(2);
    // One output frame is enough for the step to be computed.
    MixBlock(r, out.data(), 1, Zeros());
    if (std::isnan(c.rate)) EXPECT_EQ(r.Step(), 0.0);
    else EXPECT_NEAR(r.Step(), c.step, 1e-7);
  }
}

// Output frames at whole-numbered read positions, for every row of the format table: the frames
// a fill delivers, from the very first output frame (no lead-in).
TEST(ResamplerFormats, EveryRowOfTheFormatTable) {
  struct Case {
    const char* name;
    int32_t channels, bits;
    std::vector<uint8_t> frame;  // the bytes of frame 1
    double left, right;          // the value before volume and gains (mono: both sides the same)
    bool adds;
  };
  auto f32 = [](float a) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &a, 4);
    return b;
  };
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // 16-bit values are divided by 32767, so -32768 comes out slightly below -1. 8-bit values are
  // (byte - 128) / 127, and floats pass as they are. The 24-bit and six-channel rows must add
  // nothing.
  const Case cases[] = {
      {"16 mono", 1, 16, {0xFF, 0x7F}, 1.0, 1.0, true},
      {"16 mono negative", 1, 16, {0x00, 0x80}, -32768.0 / 32767, -32768.0 / 32767, true},
      {"16 stereo", 2, 16, {0x01, 0x80, 0x00, 0x40}, -32767.0 / 32767, 16384.0 / 32767, true},
      {"8 mono full", 1, 8, {255}, 1.0, 1.0, true},
      {"8 mono centre", 1, 8, {128}, 0.0, 0.0, true},
      {"8 mono zero", 1, 8, {0}, -128.0 / 127, -128.0 / 127, true},
      {"8 stereo", 2, 8, {255, 64}, 1.0, -64.0 / 127, true},
      {"float mono", 1, 32, f32(0.75f), 0.75, 0.75, true},
      {"float stereo", 2, 32, cat(f32(-0.5f), f32(0.25f)), -0.5, 0.25, true},
      {"24-bit stereo", 2, 24, {1, 2, 3, 4, 5, 6}, 0, 0, false},
      {"16-bit six channels", 6, 16, std::vector<uint8_t>(12, 0x7F), 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh r(c.channels, c.bits, 44100);
    r.controls.volume.store(0.5);
    // Linear balance: a positive pan lowers only the left gain, to 1 - 0.5.
    r.SetPan(0.5);  // gains 0.5 left, 1 right
    const size_t frameBytes = c.frame.size();
    // Copies whole frames only, so every frame of every fill is the case's frame. Read positions
    // stay whole numbers, so no interpolation blurs the value.
    const FillFn repeated = [&](uint8_t* target, int32_t size) {
      for (size_t at = 0; at + frameBytes <= static_cast<size_t>(size); at += frameBytes) {
        std::memcpy(target + at, c.frame.data(), frameBytes);
      }
      return size;
    };
    // Three frames with distinct left and right values, then a 9.0 pair that a fourth, unrequested
    // frame would overwrite.
    std::vector<float> out = {0.125f, -0.25f, 0.125f, -0.25f, 0.125f, -0.25f, 9.0f, 9.0f};
    MixBlock(r, out.data(), 3, repeated);
    // The value is scaled by volume 0.5 and the side's gain. For "16 mono", left is 1.0 × 0.5 ×
    // 0.5 = 0.25, so the output is 0.125 + 0.25 = 0.375.
    const double l = c.adds ? c.left * 0.5 * 0.5 : 0.0;
    const double rr = c.adds ? c.right * 0.5 * 1.0 : 0.0;
    // No lead-in: the first fill comes before the first frame.
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(out[2 * k], static_cast<float>(0.125 + l)) << "frame " << k;
      EXPECT_FLOAT_EQ(out[2 * k + 1], static_cast<float>(-0.25 + rr)) << "frame " << k;
    }
    EXPECT_EQ(out[6], 9.0f);  // only the requested frames
    EXPECT_EQ(r.FramesDone(), 3);
    EXPECT_DOUBLE_EQ(r.ReadPosition(), 3.0);  // time advances for every format
  }
}

TEST(ResamplerPan, LinearBalance) {
  struct Case {
    double pan, left, right;
  } cases[] = {{0, 1, 1}, {0.5, 0.5, 1}, {-0.25, 1, 0.75}, {1, 0, 1}, {-1, 1, 0}};
  for (const Case& c : cases) {
    Resampler r;
    r.Init(2, 32, 44100);
    r.SetPan(c.pan);
    EXPECT_DOUBLE_EQ(r.controls.gainLeft.load(), c.left) << c.pan;
    EXPECT_DOUBLE_EQ(r.controls.gainRight.load(), c.right) << c.pan;
  }
}

// The adjuster is multiplied by 0.9 once every 513 output frames. The blocks of 97 frames never
// line up with 513, so the frame count must carry across blocks: unchanged at 512, one decay at
// 513, three at 1539, still three at 2051.
TEST(ResamplerAdjuster, DecaysEvery513FramesAcrossBlocks) {
  Fresh r(2, 16, 44100);
  r.controls.adjuster.store(0.2);
  std::vector<float> out(2 * 1024);
  int64_t frames = 0;
  auto runTo = [&](int64_t target) {
    while (frames < target) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(target - frames, 97));  // odd block size
      MixBlock(r, out.data(), n, Zeros());
      frames += n;
    }
  };
  runTo(512);
  EXPECT_DOUBLE_EQ(r.controls.adjuster.load(), 0.2);
  runTo(513);
  EXPECT_DOUBLE_EQ(r.controls.adjuster.load(), 0.2 * 0.9);
  EXPECT_DOUBLE_EQ(r.Step(), 1.0 * (0.2 * 0.9 + 1.0));
  runTo(3 * 513);
  EXPECT_NEAR(r.controls.adjuster.load(), 0.2 * 0.9 * 0.9 * 0.9, 1e-15);
  runTo(3 * 513 + 512);
  EXPECT_NEAR(r.controls.adjuster.load(), 0.2 * 0.9 * 0.9 * 0.9, 1e-15);
}

TEST(ResamplerMeters, JumpUpFallByAQuarterCappedAtOne) {
  const float one = 1.0f;
  // Every source sample is 1.0f, so the meter level equals volume × master volume before the cap.
  FillFn ones = [&](uint8_t* target, int32_t size) {
    for (int32_t i = 0; i + 4 <= size; i += 4) std::memcpy(target + i, &one, 4);
    return size;
  };
  Fresh r(1, 32, 44100);
  std::vector<float> out(2 * 600);
  // A louder block sets the level at once, and a quieter one lowers it by a quarter: 0.8 → 0.6 →
  // 0.45. 3.0, and 0.9 × master 2 = 1.8, are both capped at 1.
  struct Step {
    double volume, master, level;
  } steps[] = {{0.4, 1, 0.4}, {0.8, 1, 0.8}, {0.0, 1, 0.6}, {0.0, 1, 0.45}, {3.0, 1, 1.0}, {0.9, 2, 1.0}};
  r.controls.volume.store(0.0);
  MixBlock(r, out.data(), 600, ones);  // past the lead-in: every later block sees the source
  for (const Step& s : steps) {
    r.controls.volume.store(s.volume);
    Mv_SetMasterVolume(s.master);
    MixBlock(r, out.data(), 600, ones);
    EXPECT_NEAR(r.LevelLeft(), s.level, 1e-12) << s.volume;
    EXPECT_NEAR(r.LevelRight(), s.level, 1e-12) << s.volume;
  }
  Mv_SetMasterVolume(1.0);
}

TEST(ResamplerBackward, EachFillIsReadFromItsSecondToLastFrameDown) {
  Fresh r(1, 16, 44100);
  r.controls.rate.store(-1.0);
  int16_t next = 0;
  std::vector<std::vector<int16_t>> fillsDelivered;
  FillFn ramp = [&](uint8_t* target, int32_t size) {
    std::vector<int16_t> values;
    for (int32_t i = 0; i + 2 <= size; i += 2) {
      // Values count up across all fills, so the output order shows both which fill and which
      // direction each frame came from.
      values.push_back(++next);
      std::memcpy(target + i, &values.back(), 2);
    }
    fillsDelivered.push_back(values);
    return size;
  };
  std::vector<float> out(2 * 2000);
  MixBlock(r, out.data(), 2000, ramp);
  ASSERT_GE(fillsDelivered.size(), 3u);
  // Output: frames fa-2 .. 1 of each fill in turn (the first fill comes before the first frame).
  std::vector<float> expected;
  for (const auto& fill : fillsDelivered) {
    const int fa = static_cast<int>(fill.size());  // no carried frame with a negative step
    for (int f = fa - 2; f >= 1 && expected.size() < 2000; --f) expected.push_back(Expected16(fill[f]));
  }
  for (size_t k = 0; k < expected.size() && k < 2000; ++k) {
    ASSERT_FLOAT_EQ(out[2 * k], expected[k]) << k;
  }
}

// Equal source and output rates: from the first output frame on (no lead-in), every output frame is
// its source frame times volume, gain and scale, added in double precision to what the block
// held, bit for bit, across fills and for block sizes that cut through them. Every row of the
// format table, mono and stereo.
TEST(ResamplerFormats, EqualRatesPassEverySourceFrameThroughExactly) {
  struct Case {
    const char* name;
    int32_t channels, bits;
    double scale;
  };
  const Case cases[] = {{"16 mono", 1, 16, 1.0 / 32767}, {"16 stereo", 2, 16, 1.0 / 32767},
                        {"8 mono", 1, 8, 1.0 / 127},     {"8 stereo", 2, 8, 1.0 / 127},
                        {"float mono", 1, 32, 1.0},      {"float stereo", 2, 32, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t bytesPerSample = c.bits / 8;
    const int64_t frames = 3001;
    // A deterministic signal over the whole range of each format, extremes included.
    std::vector<double> values(static_cast<size_t>(frames * c.channels));
    std::vector<uint8_t> bytes(values.size() * static_cast<size_t>(bytesPerSample));
    uint32_t seed = 12345;
    for (size_t i = 0; i < values.size(); ++i) {
      // A fixed-seed linear congruential generator, so the signal is the same on every run.
      seed = seed * 1664525u + 1013904223u;
      const int32_t r = static_cast<int32_t>(seed >> 8);
      uint8_t* p = &bytes[i * static_cast<size_t>(bytesPerSample)];
      if (c.bits == 8) {
        *p = i % 97 == 0 ? 0 : i % 89 == 0 ? 255 : static_cast<uint8_t>(r);
        values[i] = static_cast<double>(*p) - 128.0;
      } else if (c.bits == 16) {
        const int16_t v = i % 97 == 0 ? INT16_MIN : i % 89 == 0 ? INT16_MAX : static_cast<int16_t>(r);
        std::memcpy(p, &v, 2);
        values[i] = v;
      } else {
        // Floats from -1.0 to 1.0 in steps of 1e-6.
        const float v = static_cast<float>(r % 2000001 - 1000000) / 1.0e6f;
        std::memcpy(p, &v, 4);
        values[i] = v;
      }
    }
    Fresh r(c.channels, c.bits, 44100);
    r.controls.volume.store(0.75);
    r.SetPan(-0.3);  // gains 1 left, 0.7 right
    // The expected gains: pan -0.3 leaves left at 1 and lowers right to 0.7.
    const double vol = 0.75, gl = 1.0, gr = 1.0 - 0.3;
    size_t offset = 0;
    const FillFn fill = [&](uint8_t* target, int32_t size) {
      const size_t n = std::min(bytes.size() - offset, static_cast<size_t>(size));
      std::memcpy(target, bytes.data() + offset, n);
      offset += n;
      return static_cast<int32_t>(n);
    };
    std::vector<float> out;
    int64_t frame = 0;
    // These block sizes cut across fill boundaries; together they cover 1492 of the 3001 frames.
    for (int32_t block : {1, 127, 333, 1024, 7}) {
      std::vector<float> part(static_cast<size_t>(block) * 2);
      for (size_t i = 0; i < part.size(); ++i) part[i] = 0.001f * static_cast<float>(i % 5);  // what the block held
      const std::vector<float> before = part;
      MixBlock(r, part.data(), block, fill);
      for (int32_t k = 0; k < block && frame < frames; ++k, ++frame) {
        const int64_t source = frame;
        double left = 0.0, right = 0.0;
        if (c.channels == 1) {
          // The products are formed in the same order as the expected resampler arithmetic, since
          // the check is bit-exact, not within a tolerance.
          const double sample = values[static_cast<size_t>(source)] * (vol * c.scale);
          left = sample * gl;
          right = sample * gr;
        } else {
          left = values[static_cast<size_t>(2 * source)] * (vol * gl * c.scale);
          right = values[static_cast<size_t>(2 * source + 1)] * (vol * gr * c.scale);
        }
        // The sum is taken in double and rounded to float once: an exact match means the resampler
        // adds in double precision.
        ASSERT_EQ(part[2 * k], static_cast<float>(static_cast<double>(before[2 * k]) + left)) << "frame " << frame;
        ASSERT_EQ(part[2 * k + 1], static_cast<float>(static_cast<double>(before[2 * k + 1]) + right)) << "frame " << frame;
      }
    }
    EXPECT_EQ(frame, 1 + 127 + 333 + 1024 + 7);
  }
}

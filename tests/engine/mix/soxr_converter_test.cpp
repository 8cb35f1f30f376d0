// The library rate converter as a channel's resampler uses it: how clean its output is (the
// worst spurious tone of a converted sine, measured with an FFT), that a source converts to its
// own length without a lead-in, that a source at the output rate at speed 1 passes unchanged,
// and that speed changes keep working.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/mix/resampler.h"
#include "engine/mix/soxr_converter.h"
#include "support/spurious_tone.h"

namespace {

constexpr double kOutRate = 44100.0;

// A stereo float source of `frames` frames of a sine at `hz` (peak 0.5), delivered in fills.
struct SineSource {
  double rate;
  double hz;
  int64_t frames;
  int64_t next = 0;
  int32_t Fill(uint8_t* target, int32_t size) {
    const int32_t want = size / 8;
    int32_t n = 0;
    for (; n < want && next < frames; ++n, ++next) {
      const auto v = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(next) / rate));
      std::memcpy(target + 8 * n, &v, 4);
      std::memcpy(target + 8 * n + 4, &v, 4);
    }
    return n * 8;
  }
};

// Plays `source` to its end through `r` in blocks of `block` frames, as the channel does (the end
// of data marked once a fill comes back short); answers the left channel of every frame mixed.
std::vector<float> PlayToEnd(Resampler& r, SineSource& source, int32_t block) {
  std::vector<float> left;
  std::vector<float> out(2 * static_cast<size_t>(block));
  r.SetActive(1);
  for (int guard = 0; guard < 100000 && !r.Drained(); ++guard) {
    std::fill(out.begin(), out.end(), 0.0f);
    r.Begin(out.data(), static_cast<int64_t>(block) * 8);
    while (r.Run() == 1) {
      uint8_t* target = r.FillTarget();
      const int32_t size = r.FillBytes();
      r.ClearFillArea();
      const int32_t got = source.Fill(target, size);
      r.Refill(got);
      if (got < size) r.MarkEndOfData();
    }
    const int32_t frames = r.Drained() ? r.FramesDone() : block;
    for (int32_t i = 0; i < frames; ++i) left.push_back(out[2 * static_cast<size_t>(i)]);
  }
  return left;
}

struct Converted : Resampler {
  explicit Converted(double rate, bool withConverter = true) {
    Init(2, 32, kOutRate);
    SetSource(2, 32, rate);
    if (withConverter) SetConverter(SoxrConverter::Create(rate, kOutRate));
  }
};

std::vector<float> Middle(const std::vector<float>& all) {
  return std::vector<float>(all.begin() + std::min<size_t>(all.size(), 2000), all.end());
}

struct ToneCase {
  double rate;
  double hz;
};

}  // namespace

// Every common rate into 44.1 kHz, tones from low to the top of the passband: whatever the
// converter adds (images, aliases, its own noise) stays 100 dB below the tone.
TEST(SoxrConverter, SpuriousTonesStayBelowMinus100dB) {
  const ToneCase cases[] = {{22050, 1000},  {22050, 9000},  {32000, 3000},  {32000, 14000}, {48000, 1000},
                            {48000, 10000}, {48000, 15000}, {48000, 20000}, {88200, 7000},  {88200, 19000},
                            {96000, 3000},  {96000, 20000}, {192000, 1000}, {192000, 19000}};
  for (const ToneCase& c : cases) {
    Converted r(c.rate);
    ASSERT_TRUE(r.HasConverter());
    SineSource source{c.rate, c.hz, static_cast<int64_t>(c.rate * 0.85)};
    const std::vector<float> out = PlayToEnd(r, source, 1024);
    const double worst = WorstSpuriousToneDb(Middle(out), kOutRate, c.hz);
    EXPECT_LT(worst, -100.0) << c.rate << " Hz source, " << c.hz << " Hz tone";
    std::printf("  %6.0f Hz -> 44100 Hz, %5.0f Hz tone: worst spurious tone %.1f dB\n", c.rate, c.hz, worst);
  }
}

// The measure itself finds what the interpolator leaves (so the bound above means something).
TEST(SoxrConverter, TheMeasureSeesTheInterpolatorsImages) {
  Converted r(48000, false);
  SineSource source{48000, 10000, 48000 * 85 / 100};
  const double worst = WorstSpuriousToneDb(Middle(PlayToEnd(r, source, 1024)), kOutRate, 10000);
  EXPECT_GT(worst, -40.0);
}

// A converted source has its own length, from its first frame: no lead-in, nothing lost at the
// end, at odd block sizes too.
TEST(SoxrConverter, ConvertsToTheSourcesOwnLengthWithoutLeadIn) {
  for (double rate : {22050.0, 48000.0, 96000.0}) {
    for (int32_t block : {1024, 450}) {
      Converted r(rate);
      const int64_t frames = static_cast<int64_t>(rate * 0.5) + 37;
      SineSource source{rate, 1000.0, frames};
      const std::vector<float> out = PlayToEnd(r, source, block);
      const double expected = static_cast<double>(frames) * kOutRate / rate;
      EXPECT_NEAR(static_cast<double>(out.size()), expected, 1.5) << rate << " Hz, blocks of " << block;
      // Output frame k is the sine at time k / 44100 s, within half a frame (the converter's
      // phase): a frame early or late would be 0.07 off.
      double worst = 0.0;
      for (size_t k = 300; k + 300 < out.size(); ++k) {
        const double want = 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(k) / kOutRate);
        worst = std::max(worst, std::fabs(out[k] - want));
      }
      EXPECT_LT(worst, 0.04) << rate << " Hz, blocks of " << block;
    }
  }
}

// At the output rate and speed 1 the converter is not used: every frame passes unchanged, the
// first one included; once the speed changes, it converts (the slower speed lasts longer).
TEST(SoxrConverter, OutputRateAtSpeedOnePassesUnchangedAndSpeedsStillWork) {
  Converted r(kOutRate);
  SineSource source{kOutRate, 1000.0, 20000};
  const std::vector<float> out = PlayToEnd(r, source, 450);
  EXPECT_EQ(out.size(), 20000u);
  SineSource reference{kOutRate, 1000.0, 20000};
  std::vector<uint8_t> bytes(20000 * 8);
  reference.Fill(bytes.data(), static_cast<int32_t>(bytes.size()));
  for (size_t k = 0; k < std::min<size_t>(out.size(), 20000); ++k) {
    float want;
    std::memcpy(&want, bytes.data() + 8 * k, 4);
    ASSERT_EQ(out[k], want) << k;
  }
  EXPECT_FALSE(r.Converting());

  for (double speed : {0.9, 1.1}) {
    Converted slow(kOutRate);
    slow.controls.rate.store(speed);
    SineSource s{kOutRate, 1000.0, 20000};
    const std::vector<float> played = PlayToEnd(slow, s, 1024);
    EXPECT_TRUE(slow.Converting());
    EXPECT_NEAR(static_cast<double>(played.size()), 20000.0 / speed, 2.0) << speed;
    EXPECT_LT(WorstSpuriousToneDb(Middle(played), kOutRate, 1000.0 * speed), -100.0) << speed;
  }
}

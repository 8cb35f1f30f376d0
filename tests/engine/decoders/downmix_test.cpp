/*
 * Checks the stereo downmix against tables of WAV and Vorbis channel orders. Each table entry
 * pairs every input channel with the speaker role it must land in, and single-channel impulse
 * frames are compared against the front-left weight. Further checks drive frames at full scale to
 * test the output bounds and confirm that an explicit speaker layout sends a back centre equally
 * to both sides.
 */
#include "engine/decoders/downmix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Output (left, right) for a frame with a single channel at 1.0.
std::pair<float, float> Impulse(const Downmix& d, int channel) {
  // Every sample starts at zero, so the left and right outputs show only the chosen channel's two
  // weights.
  std::vector<float> in(static_cast<size_t>(d.channels()), 0.0f);
  in[static_cast<size_t>(channel)] = 1.0f;
  float out[2];
  d.Apply(in.data(), 1, out);
  return {out[0], out[1]};
}

// C also covers the back centre of 6.1 layouts, and SL/SR also cover the back pair of 7.1.
enum Role { L, R, C, Lfe, SL, SR };

struct LayoutCase {
  const char* name;
  // Factory that builds the downmix from the channel count, either ForWavOrder or ForVorbisOrder.
  Downmix (*make)(int);
  int channels;
  std::vector<Role> roles;
};

const LayoutCase kLayouts[] = {
    {"wav 3.0", Downmix::ForWavOrder, 3, {L, R, C}},
    {"wav quad", Downmix::ForWavOrder, 4, {L, R, SL, SR}},
    {"wav 5.0", Downmix::ForWavOrder, 5, {L, R, C, SL, SR}},
    {"wav 5.1", Downmix::ForWavOrder, 6, {L, R, C, Lfe, SL, SR}},
    {"wav 6.1", Downmix::ForWavOrder, 7, {L, R, C, Lfe, C, SL, SR}},
    {"wav 7.1", Downmix::ForWavOrder, 8, {L, R, C, Lfe, SL, SR, SL, SR}},
    {"vorbis 3.0", Downmix::ForVorbisOrder, 3, {L, C, R}},
    {"vorbis quad", Downmix::ForVorbisOrder, 4, {L, R, SL, SR}},
    {"vorbis 5.0", Downmix::ForVorbisOrder, 5, {L, C, R, SL, SR}},
    {"vorbis 5.1", Downmix::ForVorbisOrder, 6, {L, C, R, SL, SR, Lfe}},
    {"vorbis 6.1", Downmix::ForVorbisOrder, 7, {L, C, R, SL, SR, C, Lfe}},
    {"vorbis 7.1", Downmix::ForVorbisOrder, 8, {L, C, R, SL, SR, SL, SR, Lfe}},
};

// Every layout: fronts go to their side at full weight, centres to both at -3 dB, surrounds
// to their side at -3 dB, LFE nowhere; everything scaled by one common factor.
TEST(Downmix, ChannelOrderAndCoefficients) {
  // sqrt(0.5) ≈ 0.7071 is the -3 dB factor used for centres and surrounds.
  const float k = std::sqrt(0.5f);
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const Downmix d = c.make(c.channels);
    ASSERT_EQ(d.channels(), c.channels);
    // The front weight is the common scale, and every other expectation is a multiple of it.
    const float front = Impulse(d, 0).first;  // channel 0 is always front left
    ASSERT_GT(front, 0.0f);
    for (int ch = 0; ch < c.channels; ++ch) {
      SCOPED_TRACE(ch);
      const auto [l, r] = Impulse(d, ch);
      switch (c.roles[static_cast<size_t>(ch)]) {
        case L: EXPECT_FLOAT_EQ(l, front); EXPECT_EQ(r, 0.0f); break;
        case R: EXPECT_EQ(l, 0.0f); EXPECT_FLOAT_EQ(r, front); break;
        case C: EXPECT_FLOAT_EQ(l, front * k); EXPECT_FLOAT_EQ(r, front * k); break;
        case SL: EXPECT_FLOAT_EQ(l, front * k); EXPECT_EQ(r, 0.0f); break;
        case SR: EXPECT_EQ(l, 0.0f); EXPECT_FLOAT_EQ(r, front * k); break;
        case Lfe: EXPECT_EQ(l, 0.0f); EXPECT_EQ(r, 0.0f); break;
      }
    }
  }
}

// Full scale on every channel, in phase or not, never leaves -1..1; in phase it reaches it.
TEST(Downmix, FullScaleInputStaysWithinFullScale) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const Downmix d = c.make(c.channels);
    const int n = c.channels;
    std::vector<float> in;
    for (float sign : {1.0f, -1.0f}) {
      for (int ch = 0; ch < n; ++ch) in.push_back(sign);                         // in phase
      for (int ch = 0; ch < n; ++ch) in.push_back(ch % 2 ? -sign : sign);        // alternating
    }
    // Two signs times two patterns give four frames per layout; for 5.1 that is 24 samples / 6 =
    // 4.
    const int64_t frames = static_cast<int64_t>(in.size()) / n;
    // Filling with 99 makes any unwritten output fail the bound below.
    std::vector<float> out(static_cast<size_t>(frames) * 2, 99.0f);
    d.Apply(in.data(), frames, out.data());
    for (float v : out) EXPECT_LE(std::fabs(v), 1.0f + 1e-6f);
    // The first frame is all +1 in phase, so each side's sum should reach exactly full scale.
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
  }
}

TEST(Downmix, ExplicitLayout) {
  const Speaker layout[] = {Speaker::FrontLeft, Speaker::FrontRight, Speaker::FrontCenter, Speaker::BackCenter};
  const Downmix d = Downmix::FromLayout(layout, 4);
  const auto [cl, cr] = Impulse(d, 3);
  EXPECT_GT(cl, 0.0f);
  EXPECT_FLOAT_EQ(cl, cr);
  const auto [fl, fr] = Impulse(d, 0);
  EXPECT_EQ(fr, 0.0f);
  // Left sums the front left at 1 plus the centre and back centre at k each, so 1 + 2k ≈ 2.414
  // normalises the front left to about 0.4142.
  EXPECT_NEAR(fl, 1.0f / (1.0f + 2.0f * std::sqrt(0.5f)), 1e-6f);
}

}  // namespace

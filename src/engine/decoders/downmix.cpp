/*
 * Builds a stereo mix matrix from a channel layout and applies it to each frame. Gains gives each
 * speaker its left and right weight, and FromLayout sums each row and divides both rows by the
 * larger sum, or by 1 if that is larger. ForWavOrder and ForVorbisOrder choose the layout from a
 * table by channel count.
 */
#include "engine/decoders/downmix.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMinus3dB = 0.70710678f;

// Layouts indexed by channel count (3..8); counts 1 and 2 are never downmixed.
constexpr Speaker kWavOrder[9][8] = {
    {}, {}, {},
    {Speaker::FrontLeft, Speaker::FrontRight, Speaker::FrontCenter},
    {Speaker::FrontLeft, Speaker::FrontRight, Speaker::BackLeft, Speaker::BackRight},
    {Speaker::FrontLeft, Speaker::FrontRight, Speaker::FrontCenter, Speaker::BackLeft, Speaker::BackRight},
    {Speaker::FrontLeft, Speaker::FrontRight, Speaker::FrontCenter, Speaker::Lfe, Speaker::BackLeft,
     Speaker::BackRight},
    {Speaker::FrontLeft, Speaker::FrontRight, Speaker::FrontCenter, Speaker::Lfe, Speaker::BackCenter,
     Speaker::SideLeft, Speaker::SideRight},
    {Speaker::FrontLeft, Speaker::FrontRight, Speaker::FrontCenter, Speaker::Lfe, Speaker::BackLeft,
     Speaker::BackRight, Speaker::SideLeft, Speaker::SideRight},
};

// Vorbis puts the centre between the two fronts and the LFE last, so the same speakers sit at
// other indices than in kWavOrder.
constexpr Speaker kVorbisOrder[9][8] = {
    {}, {}, {},
    {Speaker::FrontLeft, Speaker::FrontCenter, Speaker::FrontRight},
    {Speaker::FrontLeft, Speaker::FrontRight, Speaker::BackLeft, Speaker::BackRight},
    {Speaker::FrontLeft, Speaker::FrontCenter, Speaker::FrontRight, Speaker::BackLeft, Speaker::BackRight},
    {Speaker::FrontLeft, Speaker::FrontCenter, Speaker::FrontRight, Speaker::BackLeft, Speaker::BackRight,
     Speaker::Lfe},
    {Speaker::FrontLeft, Speaker::FrontCenter, Speaker::FrontRight, Speaker::SideLeft, Speaker::SideRight,
     Speaker::BackCenter, Speaker::Lfe},
    {Speaker::FrontLeft, Speaker::FrontCenter, Speaker::FrontRight, Speaker::SideLeft, Speaker::SideRight,
     Speaker::BackLeft, Speaker::BackRight, Speaker::Lfe},
};

void Gains(Speaker s, float& l, float& r) {
  switch (s) {
    case Speaker::FrontLeft: l = 1.0f; r = 0.0f; break;
    case Speaker::FrontRight: l = 0.0f; r = 1.0f; break;
    case Speaker::FrontCenter:
    case Speaker::BackCenter: l = kMinus3dB; r = kMinus3dB; break;
    case Speaker::BackLeft:
    case Speaker::SideLeft: l = kMinus3dB; r = 0.0f; break;
    case Speaker::BackRight:
    case Speaker::SideRight: l = 0.0f; r = kMinus3dB; break;
    case Speaker::Lfe: l = 0.0f; r = 0.0f; break;
  }
}

}  // namespace

Downmix Downmix::FromLayout(const Speaker* layout, int channels) {
  Downmix d;
  // layout must hold at least this many speakers; a count above 8 uses only the first 8.
  d.channels_ = std::clamp(channels, 0, kMaxChannels);
  float sumL = 0.0f, sumR = 0.0f;
  for (int c = 0; c < d.channels_; ++c) {
    Gains(layout[c], d.left_[c], d.right_[c]);
    sumL += d.left_[c];
    sumR += d.right_[c];
  }
  // For WAV 5.1 each row sums 1 + 0.707 + 0.707 = 2.414, so FL becomes 0.414 and FC 0.293. The
  // floor of 1 keeps a layout whose rows sum below 1 from being boosted.
  const float norm = std::max({sumL, sumR, 1.0f});
  for (int c = 0; c < d.channels_; ++c) {
    d.left_[c] /= norm;
    d.right_[c] /= norm;
  }
  return d;
}

Downmix Downmix::ForWavOrder(int channels) {
  // A count below 3 takes the 3-speaker row and a count above 8 the 8-speaker row, so an empty
  // table row is never read.
  const int n = std::clamp(channels, 3, kMaxChannels);
  return FromLayout(kWavOrder[n], n);
}

Downmix Downmix::ForVorbisOrder(int channels) {
  const int n = std::clamp(channels, 3, kMaxChannels);
  return FromLayout(kVorbisOrder[n], n);
}

void Downmix::Apply(const float* in, int64_t frames, float* out) const {
  for (int64_t f = 0; f < frames; ++f) {
    float l = 0.0f, r = 0.0f;
    for (int c = 0; c < channels_; ++c) {
      l += left_[c] * in[c];
      r += right_[c] * in[c];
    }
    out[0] = l;
    out[1] = r;
    in += channels_;
    out += 2;
  }
}

// Stereo downmix of 3 to 8 channel audio with the ITU-R BS.775 coefficients (centre and
// surrounds at -3 dB, LFE dropped), both output rows scaled by one common factor so that the
// larger row's coefficients sum to 1: full-scale input can never exceed full scale, and an
// asymmetric layout keeps its left/right balance.
#pragma once

#include <cstdint>

enum class Speaker : uint8_t {
  FrontLeft,
  FrontRight,
  FrontCenter,
  Lfe,
  BackLeft,
  BackRight,
  BackCenter,
  SideLeft,
  SideRight,
};

class Downmix {
 public:
  static constexpr int kMaxChannels = 8;

  // Channel order of WAV (WAVEFORMATEXTENSIBLE default mask order) and FLAC.
  static Downmix ForWavOrder(int channels);
  // Channel order of Vorbis I.
  static Downmix ForVorbisOrder(int channels);
  // Any explicit layout of up to kMaxChannels speakers.
  static Downmix FromLayout(const Speaker* layout, int channels);

  int channels() const { return channels_; }

  // in: frames x channels() interleaved floats; out: frames x 2 interleaved floats.
  void Apply(const float* in, int64_t frames, float* out) const;

 private:
  int channels_ = 0;
  float left_[kMaxChannels] = {};
  float right_[kMaxChannels] = {};
};

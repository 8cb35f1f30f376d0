/*
 * Builds 16-bit sine tones, one value per frame copied into every channel.
 */
#include "support/tone.h"

#include <cmath>

std::vector<int16_t> Sine16(int64_t frames, int channels, double hz, double amplitude, int rate) {
  std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
  for (int64_t i = 0; i < frames; ++i) {
    // Sample i is sin(2π·hz·i/rate), scaled so that amplitude 1 peaks at 32767.
    const auto v = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
    for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(i * channels + c)] = v;
  }
  return samples;
}

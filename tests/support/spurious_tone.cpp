/*
 * Windows the largest power-of-two prefix of the samples with a 7-term Blackman-Harris window and
 * transforms it with an in-place radix-2 FFT. The tone's magnitude is the largest bin within 9
 * bins of the tone, and the worst spur is the largest bin elsewhere from 20 Hz up to half the
 * rate.
 */
#include "support/spurious_tone.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

// Bit-reversal reordering first, then butterflies of doubling length; n must be a power of two.
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

}  // namespace

double WorstSpuriousToneDb(const std::vector<float>& samples, double rateHz, double toneHz) {
  size_t n = 1024;
  while (n * 2 <= samples.size()) n *= 2;
  if (samples.size() < n) return 0.0;
  // 7-term Blackman-Harris: sidelobes near -180 dB, main lobe +-7 bins.
  const double c[] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                      0.01081174209837, 0.00077658482522, 0.00001388721735};
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    double w = 0.0;
    for (int k = 0; k < 7; ++k) w += (k % 2 ? -c[k] : c[k]) * std::cos(k * t);
    a[i] = samples[i] * w;
  }
  Fft(a);
  const double binHz = rateHz / static_cast<double>(n);
  const auto toneBin = static_cast<int64_t>(std::lround(toneHz / binHz));
  double tone = 0.0;
  double worst = 0.0;
  for (size_t k = 0; k <= n / 2; ++k) {
    const double m = std::abs(a[k]);
    const auto bin = static_cast<int64_t>(k);
    // Nine bins leaves margin beyond the window's main lobe of plus or minus 7 bins.
    if (std::llabs(bin - toneBin) <= 9) {
      tone = std::max(tone, m);
    } else if (static_cast<double>(k) * binHz >= 20.0) {
      worst = std::max(worst, m);
    }
  }
  // No tone answers 0; the 1e-300 floor keeps the logarithm finite when nothing lies outside the
  // tone.
  if (tone <= 0.0) return 0.0;
  return 20.0 * std::log10(std::max(worst, 1e-300) / tone);
}

// The raised-cosine interpolation weight w(t) = (1 - cos(pi t)) / 2 for 0 <= t < 1, read from a
// precomputed table with linear interpolation between its entries. The mix loop calls this once
// per output frame per channel, where a libm cos would cost several times the rest of the frame.
// Accuracy: within 2e-7 of the formula everywhere in [0, 1); exactly 0 at t = 0, so a whole-numbered
// read position passes source samples through unchanged.
#pragma once

#include <cstdint>

class RaisedCosine {
 public:
  static constexpr int32_t kSteps = 2048;  // table entries per unit of t (kSteps + 1 stored)

  // The table; built once, on first use (before any audio thread needs it, see Resampler::Init).
  static const double* Table();

  // w(t) for 0 <= t < 1, from `table` (= Table(), hoisted out of loops by the caller).
  static double Weight(const double* table, double t) {
    const double x = t * kSteps;
    const int32_t j = static_cast<int32_t>(x);
    const double f = x - j;
    return table[j] + f * (table[j + 1] - table[j]);
  }

  // w(t) for any finite t (the weight has period 2): reduces t, then reads the table.
  static double WeightAny(double t);
};

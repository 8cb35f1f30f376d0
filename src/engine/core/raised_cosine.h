// The raised-cosine interpolation weight w(t) = (1 - cos(pi t)) / 2 for 0 <= t < 1, read from a
// precomputed table with linear interpolation between its entries. The mix loop calls this once
// per output frame per channel, where a libm cos would cost several times the rest of the frame;
// the Ogg decoder brings the links of a chained file to one rate with the same weight.
// Accuracy: within 2e-7 of the formula everywhere in [0, 1); exactly 0 at t = 0, so a whole-numbered
// read position passes source samples through unchanged.
#pragma once

#include <cstdint>

class RaisedCosine {
 public:
  static constexpr int32_t kSteps = 2048;  // table entries per unit of t
  static constexpr int32_t kShift = 11;    // log2(kSteps)

  // One table entry: the weight at j / kSteps and the difference to the next entry, side by side
  // so that one load fetches both.
  struct Entry {
    double base;
    double slope;
  };

  // The table (kSteps + 1 entries); built once, on first use (Resampler::Init forces that on the
  // application thread, before any audio thread needs it).
  static const Entry* Table();

  // w(t) for 0 <= t < 1, from `table` (= Table(), hoisted out of loops by the caller).
  static double Weight(const Entry* table, double t) {
    const double x = t * kSteps;
    const auto j = static_cast<int32_t>(x);
    return table[j].base + (x - j) * table[j].slope;
  }

  // w(t) for any finite t (the weight has period 2): reduces t, then reads the table.
  static double WeightAny(double t);
};

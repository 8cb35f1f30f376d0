/*
 * Builds the weight table once and reduces any t into [0, 1) before reading it.
 */
#include "engine/core/raised_cosine.h"

#include <cmath>
#include <numbers>

const RaisedCosine::Entry* RaisedCosine::Table() {
  static const Entry* const table = [] {
    static Entry entries[kSteps + 1];
    double weights[kSteps + 2];
    for (int32_t j = 0; j <= kSteps + 1; ++j) weights[j] = (1.0 - std::cos(std::numbers::pi * j / kSteps)) * 0.5;
    weights[0] = 0.0;  // exact at t = 0
    for (int32_t j = 0; j <= kSteps; ++j) entries[j] = {weights[j], weights[j + 1] - weights[j]};
    return entries;
  }();
  return table;
}

double RaisedCosine::WeightAny(double t) {
  if (!std::isfinite(t)) return 0.0;
  double r = std::fmod(t, 2.0);  // period 2; r in (-2, 2)
  if (r < 0.0) r += 2.0;
  // Adding 2.0 to a tiny negative remainder can round to exactly 2.0, which wraps to 0.
  if (r >= 2.0) r = 0.0;
  // w(1 + u) = 1 - w(u) for 0 <= u < 1.
  if (r >= 1.0) return 1.0 - Weight(Table(), r - 1.0);
  return Weight(Table(), r);
}

/*
 * Builds the weight table once and extends the weight to any t by its period-2 symmetry.
 */
#include "raised_cosine.h"

#include <cmath>
#include <numbers>

const double* RaisedCosine::Table() {
  static const double* const table = [] {
    static double values[kSteps + 2];
    for (int32_t j = 0; j <= kSteps + 1; ++j) {
      values[j] = (1.0 - std::cos(std::numbers::pi * j / kSteps)) * 0.5;
    }
    values[0] = 0.0;  // exact at t = 0
    return values;
  }();
  return table;
}

double RaisedCosine::WeightAny(double t) {
  if (!std::isfinite(t)) return 0.0;
  double r = std::fmod(t, 2.0);  // period 2; r in (-2, 2)
  if (r < 0.0) r += 2.0;
  // Adding 2.0 to a tiny negative remainder can round up to 2.0, a whole period, which weighs as
  // 0.
  if (r >= 2.0) r = 0.0;
  // w(1 + u) = 1 - w(u) for 0 <= u < 1.
  if (r >= 1.0) return 1.0 - Weight(Table(), r - 1.0);
  return Weight(Table(), r);
}

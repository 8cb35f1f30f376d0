/*
 * Keeps the process-wide converter choice and mix rate in atomics that any thread may set or read;
 * MakeConverter checks the choice before building a libsoxr converter.
 */
#include "engine/mix/resampler_choice.h"

#include <atomic>

namespace {
std::atomic<ResamplerKind> g_kind{ResamplerKind::kSoxr};
std::atomic<double> g_mixRate{44100.0};
}  // namespace

void SetResamplerKind(ResamplerKind kind) { g_kind.store(kind); }
ResamplerKind GetResamplerKind() { return g_kind.load(); }

std::unique_ptr<SoxrConverter> MakeConverter(double srcRateHz, double outRateHz) {
  if (GetResamplerKind() != ResamplerKind::kSoxr) return nullptr;
  return SoxrConverter::Create(srcRateHz, outRateHz);
}

void SetMixRate(double rateHz) {
  // Zero, negative and NaN rates are ignored, so the previous mix rate stays.
  if (rateHz > 0.0) g_mixRate.store(rateHz);
}
double GetMixRate() { return g_mixRate.load(); }

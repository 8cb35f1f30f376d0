// The channel tests of this binary check the raised-cosine interpolator's exact output: channels
// cued here use it (the library converter's own tests give resamplers a converter themselves).
#include "engine/mix/resampler_choice.h"

namespace {
const bool g_interpolator = [] {
  SetResamplerKind(ResamplerKind::kCosine);
  return true;
}();
}  // namespace

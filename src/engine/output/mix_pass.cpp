#include "mix_pass.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "channel_registry.h"
#include "master_volume.h"
#include "mv_channel.h"

namespace {

// The capture request: read and written only under the registry lock, so that the mix pass
// sees destination, frames and armed as one consistent set.
struct CaptureRequest {
  float* destination = nullptr;
  uint32_t frames = 0;
  bool armed = false;
};
CaptureRequest g_capture;

// out[k] = master * out[k] in double precision, clamped to -1..1, NaN as 0.
void ApplyMasterVolume(float* out, size_t samples, double master) {
  size_t k = 0;
#if defined(__SSE2__)
  // Four samples at a time. MINPD / MAXPD answer their second operand when either is NaN, so
  // min(1, v) and max(-1, v) keep a NaN, which the ordered mask then turns into +0.0: the same
  // results as the scalar form below, rounding included.
  const __m128d m = _mm_set1_pd(master);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d minusOne = _mm_set1_pd(-1.0);
  const auto clamp = [&](__m128d v) {
    v = _mm_max_pd(minusOne, _mm_min_pd(one, _mm_mul_pd(m, v)));
    return _mm_and_pd(_mm_cmpord_pd(v, v), v);
  };
  if (master == 1.0) {
    // Unity: the product is the float itself, and comparing it with +-1 or converting it
    // back is exact in single precision, so the same clamp runs on four floats at once.
    const __m128 oneF = _mm_set1_ps(1.0f);
    const __m128 minusOneF = _mm_set1_ps(-1.0f);
    for (; k + 4 <= samples; k += 4) {
      const __m128 v = _mm_max_ps(minusOneF, _mm_min_ps(oneF, _mm_loadu_ps(out + k)));
      _mm_storeu_ps(out + k, _mm_and_ps(_mm_cmpord_ps(v, v), v));
    }
  }
  for (; k + 4 <= samples; k += 4) {
    const __m128 x = _mm_loadu_ps(out + k);
    const __m128 low = _mm_cvtpd_ps(clamp(_mm_cvtps_pd(x)));
    const __m128 high = _mm_cvtpd_ps(clamp(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
    _mm_storeu_ps(out + k, _mm_movelh_ps(low, high));
  }
#endif
  for (; k < samples; ++k) {
    const double v = master * static_cast<double>(out[k]);
    out[k] = v > 1.0 ? 1.0f : v < -1.0 ? -1.0f : v == v ? static_cast<float>(v) : 0.0f;
  }
}

}  // namespace

void MixAllChannels(float* out, int32_t frames) {
  const size_t samples = frames > 0 && out ? static_cast<size_t>(frames) * 2 : 0;
  if (samples) std::memset(out, 0, samples * sizeof(float));

  CaptureRequest capture;
  {
    std::lock_guard<MvMutex> registry(ChannelRegistryLock());
    ReapReleasedChannels();
    if (samples) {
      for (IMvChannel* channel : ChannelList()) channel->Mix(out, frames);
      capture = g_capture;
      g_capture.armed = false;
    }
  }
  if (!samples) return;

  ApplyMasterVolume(out, samples, Mv_GetMasterVolume());

  if (capture.armed && capture.destination) {
    const uint32_t copy = std::min(static_cast<uint32_t>(frames), capture.frames);
    std::memcpy(capture.destination, out, static_cast<size_t>(copy) * 2 * sizeof(float));
  }
}

void Mv_CaptureMix(float* destination, int32_t frames) {
  std::lock_guard<MvMutex> registry(ChannelRegistryLock());
  g_capture.destination = destination;
  g_capture.frames = static_cast<uint32_t>(frames);
  g_capture.armed = destination != nullptr;
}

#include "engine/output/mix_pass.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/mix/channel_registry.h"
#include "engine/core/master_volume.h"
#include "engine/mix/mv_channel.h"
#include "engine/output/period_history.h"

namespace {

// The captured-period hand-over: three slots, each owned at any time by exactly one party: the
// mix pass (the slot it writes next), the exchange word (the last published slot) or the
// application (the slot it copies from). Publishing and taking swap a slot with the exchange
// word, so a slot's samples are never written and read at the same time.
struct CaptureSlot {
  uint32_t frames = 0;
  float samples[2 * kMaxCaptureFrames];
};
CaptureSlot g_slots[3];
constexpr uint8_t kFresh = 4;  // in the exchange word: published and not taken yet

std::atomic<uint32_t> g_request{0};   // frames asked for; 0: not armed. Written by the app.
std::atomic<uint8_t> g_exchange{1};   // slot index (bits 0-1) | kFresh
std::atomic_flag g_producing;         // one mix pass at a time owns g_back
uint8_t g_back = 2;                   // the mix pass's slot (under g_producing)
std::mutex g_reader;                  // serialises application callers; the mix pass never takes it
uint8_t g_front = 0;                  // the application's slot (under g_reader)

std::atomic<int64_t> g_mixed{0};      // frames mixed; written by the mix pass
std::atomic<int64_t> g_moveBack{0};   // frames to move the channels back by; taken by the mix pass

// Mix pass side: copies the first frames of out when a capture is armed, then publishes.
void ServeCapture(const float* out, int32_t frames) {
  if (g_request.load(std::memory_order_relaxed) == 0) return;
  if (g_producing.test_and_set(std::memory_order_acquire)) return;  // another pass is at it
  const uint32_t requested = g_request.exchange(0, std::memory_order_acquire);
  if (requested != 0) {
    CaptureSlot& slot = g_slots[g_back];
    slot.frames = std::min({requested, static_cast<uint32_t>(frames), static_cast<uint32_t>(kMaxCaptureFrames)});
    std::memcpy(slot.samples, out, static_cast<size_t>(slot.frames) * 2 * sizeof(float));
    g_back = g_exchange.exchange(static_cast<uint8_t>(g_back | kFresh), std::memory_order_acq_rel) & 3;
  }
  g_producing.clear(std::memory_order_release);
}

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

  const int64_t start = g_mixed.load(std::memory_order_relaxed);
  {
    std::lock_guard<MvMutex> registry(ChannelRegistryLock());
    ReapReleasedChannels();
    if (const int64_t back = g_moveBack.exchange(0, std::memory_order_acq_rel); back > 0)
      for (IMvChannel* channel : ChannelList()) channel->MoveBack(back);
    if (samples) {
      for (IMvChannel* channel : ChannelList()) channel->Mix(out, frames);
      g_mixed.store(start + frames, std::memory_order_relaxed);
      // Levels as the channels left them after this period; the samples follow the master stage.
      ApplyMasterVolume(out, samples, Mv_GetMasterVolume());
      RecordPeriod(start, out, frames, ChannelList());
    }
  }
  if (!samples) return;
  ServeCapture(out, frames);
}

int64_t Mv_MixedFrames() { return g_mixed.load(std::memory_order_relaxed); }

void Mv_MoveChannelsBack(int64_t frames) {
  if (frames > 0) g_moveBack.fetch_add(frames, std::memory_order_acq_rel);
}

int32_t Mv_CaptureMix(float* destination, int32_t frames) {
  std::lock_guard<std::mutex> reader(g_reader);
  if (!destination) {
    g_request.store(0, std::memory_order_relaxed);
    return 0;
  }
  if (g_exchange.load(std::memory_order_relaxed) & kFresh)
    g_front = g_exchange.exchange(g_front, std::memory_order_acq_rel) & 3;
  const CaptureSlot& slot = g_slots[g_front];
  const uint32_t copy = std::min(static_cast<uint32_t>(frames), slot.frames);
  if (copy) std::memcpy(destination, slot.samples, static_cast<size_t>(copy) * 2 * sizeof(float));
  g_request.store(static_cast<uint32_t>(frames), std::memory_order_release);
  return static_cast<int32_t>(copy);
}

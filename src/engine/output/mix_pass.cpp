#include "mix_pass.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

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

  const double master = Mv_GetMasterVolume();
  for (size_t k = 0; k < samples; ++k) {
    const double v = master * static_cast<double>(out[k]);
    out[k] = v > 1.0 ? 1.0f : v < -1.0 ? -1.0f : v == v ? static_cast<float>(v) : 0.0f;
  }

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

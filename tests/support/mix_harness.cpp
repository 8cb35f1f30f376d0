/*
 * Helpers for mixer tests. MixChannel runs a channel's Mix over successive blocks and concatenates
 * the stereo output. The Expected functions give the float a 16-bit sample should become.
 * ReleaseAllChannels tears down every registered channel between tests.
 */
#include "support/mix_harness.h"

#include <algorithm>
#include <mutex>

#include "engine/mix/channel_registry.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/reclaim_queue.h"

std::vector<float> MixChannel(IMvChannel& channel, int64_t frames, int32_t block) {
  std::vector<float> all;
  all.reserve(static_cast<size_t>(frames) * 2);
  std::vector<float> buffer(static_cast<size_t>(block) * 2);
  for (int64_t done = 0; done < frames;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
    // Each block starts zeroed; 2500 frames in blocks of 1024 are mixed as 1024, 1024, then 452.
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    channel.Mix(buffer.data(), n);
    all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * n);
    done += n;
  }
  return all;
}

float Expected16(int16_t sample) { return static_cast<float>(sample * (1.0 / 32767)); }
// Only -32768 maps below -1 (about -1.00003), so it is the only value the clamp changes.
float ExpectedOutput16(int16_t sample) { return std::max(-1.0f, Expected16(sample)); }

void ReleaseAllChannels() {
  {
    std::lock_guard<MvMutex> registry(ChannelRegistryLock());
    for (IMvChannel* channel : ChannelList()) {
      channel->Stop();
      Mv_ReleaseChannel(channel);
    }
    // Reaping happens while the registry lock is held, and DestroyQueued runs after it is
    // released.
    ReapReleasedChannels();
  }
  ReclaimQueue::DestroyQueued();
}

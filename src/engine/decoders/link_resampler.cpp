/*
 * Holds one link's frames in a sliding window over the link. Callers run Allocate once, Start per
 * link, then alternate FeedRoom, FeedTarget and Fed with Produce until Done. Produce reads only
 * frames inside the window and stops at the first output frame whose two link frames are not both
 * there.
 */
#include "engine/decoders/link_resampler.h"

#include <algorithm>
#include <cstring>

#include "engine/core/raised_cosine.h"

void LinkResampler::Allocate(int32_t channels, int64_t capacityFrames) {
  channels_ = channels;
  // At least two frames, so that both frames one output frame blends can be held at once.
  capacity_ = std::max<int64_t>(capacityFrames, 2);
  frames_.assign(static_cast<size_t>(capacity_ * channels_), 0.0f);
}

int64_t LinkResampler::OutFrames(int64_t srcFrames, int32_t srcRateHz, int32_t outRateHz) {
  if (srcFrames <= 0 || srcRateHz <= 0) return 0;
  // Ceiling division: 3 frames at 32000 Hz to 44100 Hz gives (132300 + 31999) / 32000 = 5.
  return (srcFrames * outRateHz + srcRateHz - 1) / srcRateHz;
}

int64_t LinkResampler::SourceFrameOf(int64_t outFrame, int32_t srcRateHz, int32_t outRateHz) {
  return outRateHz > 0 ? outFrame * srcRateHz / outRateHz : 0;
}

void LinkResampler::Start(int64_t srcFrames, int32_t srcRateHz, int32_t outRateHz, int64_t outFrame) {
  srcFrames_ = srcFrames;
  srcRate_ = std::max(srcRateHz, 1);
  outRate_ = std::max(outRateHz, 1);
  outFrames_ = OutFrames(srcFrames, srcRateHz, outRateHz);
  outFrame_ = std::min(outFrame, outFrames_);
  // The window begins at the first link frame the start frame needs, so the first frames fed line
  // up with it.
  first_ = SourceFrameOf(outFrame_, srcRateHz, outRateHz);
  count_ = 0;
}

int64_t LinkResampler::Produce(float* out, int64_t maxFrames) {
  const RaisedCosine::Entry* table = RaisedCosine::Table();
  int64_t n = 0;
  for (; n < maxFrames && outFrame_ < outFrames_; ++n, ++outFrame_) {
    const int64_t position = outFrame_ * srcRate_;
    const int64_t a = position / outRate_;
    // Clamped, so the last link frame stands in for the one past the end.
    const int64_t b = std::min(a + 1, srcFrames_ - 1);
    if (a < first_ || b >= first_ + count_) break;  // not fed yet
    const float* fa = &frames_[static_cast<size_t>((a - first_) * channels_)];
    const float* fb = &frames_[static_cast<size_t>((b - first_) * channels_)];
    // The fractional part of the link position. At R = 2r, odd output frames land halfway, giving
    // Weight(0.5).
    const double w = RaisedCosine::Weight(table, static_cast<double>(position % outRate_) / static_cast<double>(outRate_));
    for (int32_t c = 0; c < channels_; ++c) {
      out[n * channels_ + c] = static_cast<float>((1.0 - w) * fa[c] + w * fb[c]);
    }
  }
  return n;
}

int64_t LinkResampler::FeedRoom() {
  // Keep the frames from the one the next output frame starts at; drop the rest.
  const int64_t keepFrom = std::clamp<int64_t>(outFrame_ * srcRate_ / outRate_, first_, first_ + count_);
  const int64_t drop = keepFrom - first_;
  if (drop > 0) {
    std::memmove(frames_.data(), frames_.data() + drop * channels_,
                 static_cast<size_t>((count_ - drop) * channels_) * sizeof(float));
    first_ += drop;
    count_ -= drop;
  }
  return capacity_ - count_;
}

float* LinkResampler::FeedTarget() { return frames_.data() + count_ * channels_; }

#include "engine/mix/soxr_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kMaxChunk = 128;  // input frames per process call: one resampler fill at most

soxr_t Open(double maxStep) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  // High quality (20-bit precision); variable-rate, so that the ratio can change as it plays.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_t s = soxr_create(maxStep, 1.0, 2, &error, &io, &quality, &runtime);
  if (error != nullptr && s != nullptr) {
    soxr_delete(s);
    return nullptr;
  }
  return s;
}

// Feeds silence at every ratio the converter may be given (its extremes too, where libsoxr's
// buffers are largest), at the chunk size the audio thread uses, then at `step`, and drains the
// output: its buffers have their working size, its history is silence, nothing is pending.
void RunInOn(soxr_t s, double baseStep, double step, int32_t chunk, float* held) {
  static const float kSilence[2 * kMaxChunk] = {};
  const double factors[] = {1.0, SoxrConverter::kMinFactor, SoxrConverter::kMaxFactor, 0.9, 1.1, 1.0};
  for (double factor : factors) {
    soxr_set_io_ratio(s, baseStep * factor, 0);
    for (int k = 0; k < 48; ++k) {
      size_t used = 0;
      size_t made = 0;
      soxr_process(s, kSilence, static_cast<size_t>(chunk), &used, held, SoxrConverter::kHeldCapacity, &made);
    }
  }
  soxr_set_io_ratio(s, step, 0);
  for (int k = 0; k < 64; ++k) {
    size_t used = 0;
    size_t made = 0;
    soxr_process(s, kSilence, static_cast<size_t>(chunk), &used, held, SoxrConverter::kHeldCapacity, &made);
  }
  for (int k = 0; k < 64; ++k) {
    size_t made = 0;
    soxr_process(s, kSilence, 0, nullptr, held, SoxrConverter::kHeldCapacity, &made);
    if (made == 0) break;
  }
}

}  // namespace

std::unique_ptr<SoxrConverter> SoxrConverter::Create(double srcRateHz, double outRateHz) {
  if (!(srcRateHz > 0.0 && outRateHz > 0.0 && std::isfinite(srcRateHz) && std::isfinite(outRateHz))) return nullptr;
  std::unique_ptr<SoxrConverter> c(new SoxrConverter);
  c->baseStep_ = srcRateHz / outRateHz;
  c->step_ = c->baseStep_;
  const double maxStep = c->baseStep_ * kMaxFactor;
  // A chunk converts into at most chunk / minimum step frames: the held buffer takes them all,
  // with room to spare for what libsoxr releases in one call beyond the proportion.
  const double minStep = c->baseStep_ * kMinFactor;
  c->chunkFrames_ = static_cast<int32_t>(std::clamp(std::floor(minStep * kHeldCapacity / 2), 1.0, double{kMaxChunk}));
  c->input_ = std::make_unique<float[]>(2 * static_cast<size_t>(kMaxChunk));
  c->held_ = std::make_unique<float[]>(2 * static_cast<size_t>(kHeldCapacity));
  c->soxr_ = Open(maxStep);
  if (!c->soxr_) return nullptr;
  RunInOn(c->soxr_, c->baseStep_, c->step_, c->chunkFrames_, c->held_.get());

  // The lag: a twin run in the same way is given one impulse; where its peak comes out is how
  // far the output trails the input.
  soxr_t twin = Open(maxStep);
  if (!twin) return nullptr;
  std::vector<float> probe(2 * static_cast<size_t>(kMaxChunk), 0.0f);
  std::vector<float> out(2 * static_cast<size_t>(kHeldCapacity));
  RunInOn(twin, c->baseStep_, c->step_, c->chunkFrames_, out.data());
  probe[0] = probe[1] = 1.0f;
  int64_t produced = 0;
  int64_t peakAt = 0;
  float peak = 0.0f;
  for (int k = 0; k < 256 && produced < 8192; ++k) {
    size_t used = 0;
    size_t made = 0;
    soxr_process(twin, probe.data(), static_cast<size_t>(c->chunkFrames_), &used, out.data(), kHeldCapacity, &made);
    probe[0] = probe[1] = 0.0f;
    for (size_t i = 0; i < made; ++i) {
      if (std::fabs(out[2 * i]) > peak) {
        peak = std::fabs(out[2 * i]);
        peakAt = produced + static_cast<int64_t>(i);
      }
    }
    produced += static_cast<int64_t>(made);
  }
  soxr_delete(twin);
  c->leadIn_ = static_cast<int32_t>(peakAt);
  return c;
}

SoxrConverter::~SoxrConverter() {
  if (soxr_) soxr_delete(soxr_);
}

void SoxrConverter::SetStep(double step) {
  if (!std::isfinite(step)) return;
  const double clamped = std::clamp(step, baseStep_ * kMinFactor, baseStep_ * kMaxFactor);
  if (clamped == step_) return;
  step_ = clamped;
  soxr_set_io_ratio(soxr_, step_, 0);
}

int32_t SoxrConverter::Process(const float* in, int32_t frames) {
  size_t used = 0;
  size_t made = 0;
  soxr_process(soxr_, in, static_cast<size_t>(std::clamp(frames, 0, chunkFrames_)), &used, held_.get(), kHeldCapacity,
               &made);
  // The lag is the filter's, in source frames: at another step it spans other output frames.
  if (!engaged_) skip_ = static_cast<int32_t>(std::lround(leadIn_ * baseStep_ / step_));
  heldStart_ = 0;
  heldCount_ = static_cast<int32_t>(made);
  const int32_t dropped = std::min(skip_, heldCount_);
  heldStart_ += dropped;
  skip_ -= dropped;
  if (tailOwed_ >= 0) {
    const int32_t given = std::min(Held(), tailOwed_);
    heldCount_ = heldStart_ + given;
    tailOwed_ -= given;
  }
  engaged_ = true;
  return static_cast<int32_t>(used);
}

int32_t SoxrConverter::Feed(int32_t frames) { return Process(input_.get(), frames); }

void SoxrConverter::Consume(int32_t frames) {
  heldStart_ = std::min(heldCount_, heldStart_ + std::max(0, frames));
  if (heldStart_ == heldCount_) heldStart_ = heldCount_ = 0;
}

void SoxrConverter::BeginTail(float left, float right) {
  // The lag, in output frames at the current step (it was measured at the source's own), less
  // what was never dropped from the start (a source shorter than the lag).
  // The frames still to drop come first (silence the converter held when it started).
  tailOwed_ = std::max(0, static_cast<int32_t>(std::lround(leadIn_ * baseStep_ / step_)) - skip_);
  for (int32_t i = 0; i < kMaxChunk; ++i) {
    input_[2 * static_cast<size_t>(i)] = std::isfinite(left) ? left : 0.0f;
    input_[2 * static_cast<size_t>(i) + 1] = std::isfinite(right) ? right : 0.0f;
  }
}

void SoxrConverter::FeedTail() {
  if (tailOwed_ <= 0) return;
  Process(input_.get(), chunkFrames_);
}

void SoxrConverter::Prime(float left, float right) {
  if (engaged_) return;
  const double lagSourceFrames = leadIn_ * baseStep_;
  int32_t frames = 0;
  const auto wanted = static_cast<int32_t>(std::ceil(lagSourceFrames)) + 8;
  frames = (wanted + chunkFrames_ - 1) / chunkFrames_ * chunkFrames_;
  // The source's first frame comes out after the lag and the hold, in output frames.
  skip_ = static_cast<int32_t>(std::lround((lagSourceFrames + frames) / step_));
  engaged_ = true;
  for (int32_t i = 0; i < chunkFrames_; ++i) {
    input_[2 * static_cast<size_t>(i)] = std::isfinite(left) ? left : 0.0f;
    input_[2 * static_cast<size_t>(i) + 1] = std::isfinite(right) ? right : 0.0f;
  }
  for (int32_t fed = 0; fed < frames; fed += chunkFrames_) Process(input_.get(), chunkFrames_);
  DropHeld();
}

void SoxrConverter::Rewind() {
  if (!engaged_) return;
  static const float kSilence[2 * kMaxChunk] = {};
  tailOwed_ = -1;
  // Enough silence to fill the filter's history several times over; nothing of it is kept.
  const int32_t frames = 4 * leadIn_ + 4 * kMaxChunk;
  for (int32_t fed = 0; fed < frames; fed += chunkFrames_) {
    size_t used = 0;
    size_t made = 0;
    soxr_process(soxr_, kSilence, static_cast<size_t>(chunkFrames_), &used, held_.get(), kHeldCapacity, &made);
  }
  heldStart_ = heldCount_ = 0;
  skip_ = 0;
  engaged_ = false;
}

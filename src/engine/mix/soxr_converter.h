// SoxrConverter: one playback channel's rate conversion through libsoxr's variable-rate
// converter (the speed controls and the rate adjuster change its ratio while it plays), with
// everything the audio thread needs made beforehand: fixed input and output buffers, and a
// converter that has been run through the whole range of ratios it accepts, so that libsoxr's
// own buffers have reached their size before the first block (libsoxr grows them inside its
// process calls otherwise). Always stereo float: a mono source is doubled on its way in, so a
// converter carries on across a join from mono to stereo.
//
// The converter answers its output some frames after the input they belong to (its lag); the
// lag it had when it was made is measured then and dropped from the start of its output, and
// owed again after the source's last frame (the tail), so that a source converts to its own
// length: no lead-in, no frames lost at the end.
//
// Threads: Create on any thread but the audio thread (it allocates); everything else on the
// audio thread, which owns the converter once the channel has it.
#pragma once

#include <cstdint>
#include <memory>

struct soxr;

class SoxrConverter {
 public:
  // Converts a source at srcRateHz to outRateHz, at steps (source frames per output frame) from
  // kMinFactor to kMaxFactor times srcRateHz / outRateHz. Null when the rates are not positive
  // or libsoxr refuses them.
  static std::unique_ptr<SoxrConverter> Create(double srcRateHz, double outRateHz);
  ~SoxrConverter();
  SoxrConverter(const SoxrConverter&) = delete;
  SoxrConverter& operator=(const SoxrConverter&) = delete;

  static constexpr double kMinFactor = 0.25;
  static constexpr double kMaxFactor = 2.0;
  static constexpr int32_t kHeldCapacity = 4096;  // output frames one Feed may give at most

  // Stereo float frames to fill before Feed; ChunkFrames() of them at most.
  float* Input() { return input_.get(); }
  int32_t ChunkFrames() const { return chunkFrames_; }
  // Whether the converter takes this step (source frames per output frame).
  bool Takes(double step) const { return step >= baseStep_ * kMinFactor && step <= baseStep_ * kMaxFactor; }
  // The step from now on; clamped into the converter's range.
  void SetStep(double step);
  // Converts the first `frames` frames of Input() (Held() must be 0); answers how many it took.
  int32_t Feed(int32_t frames);
  // Converted frames not yet taken, interleaved stereo float, and taking `frames` of them.
  int32_t Held() const { return heldCount_ - heldStart_; }
  const float* HeldFrames() const { return held_.get() + 2 * static_cast<size_t>(heldStart_); }
  void Consume(int32_t frames);
  void DropHeld() { heldStart_ = heldCount_ = 0; }

  // After the source's last frame: the frames still owed are made from `left`, `right` held on
  // (the next source's first frame, or silence), so that the end meets what follows.
  void BeginTail(float left, float right);
  bool TailStarted() const { return tailOwed_ >= 0; }
  bool TailDone() const { return tailOwed_ == 0; }
  // Produces more of the tail (Held() must be 0).
  void FeedTail();
  void CancelTail() { tailOwed_ = -1; }

  // Before a source's first frame (the converter not engaged yet): `left`, `right` (that first
  // frame) held on for the filter's length, so that the source does not start against silence
  // (a join from another rate would dip); what the hold makes is dropped with the lag.
  void Prime(float left, float right);

  // Back to the state it was made in: fed since then, its history is cleared with silence and
  // its lag is dropped again from the next output.
  void Rewind();
  // Whether anything was fed since it was made or rewound.
  bool Engaged() const { return engaged_; }
  // The lag measured when it was made, in output frames.
  int32_t LeadIn() const { return leadIn_; }

 private:
  SoxrConverter() = default;
  // Runs the converter through its ratios on silence and drains it (the state it starts in).
  void RunIn(double step);
  int32_t Process(const float* in, int32_t frames);

  soxr* soxr_ = nullptr;
  double baseStep_ = 1.0;  // srcRate / outRate
  double step_ = 1.0;
  int32_t chunkFrames_ = 128;
  std::unique_ptr<float[]> input_;
  std::unique_ptr<float[]> held_;
  int32_t heldStart_ = 0;
  int32_t heldCount_ = 0;
  int32_t skip_ = 0;       // output frames still to drop (the lag at the start)
  int32_t leadIn_ = 0;
  int32_t tailOwed_ = -1;  // output frames the tail still owes; -1: no tail begun
  bool engaged_ = false;
};

// LinkResampler: brings one link of a chained stream (a logical stream of its own, with its own
// rate) to the rate the whole source delivers. Output frame j of a link of n frames at rate r,
// delivered at rate R >= r, lies at link position p = j * r / R: it is the raised-cosine
// interpolation (the playback channel's own weight) between link frames floor(p) and the one
// after, the last frame standing in for frames past the end. A link therefore delivers
// ceil(n * R / r) frames, starts on its first frame and ends on its last (a clean join), and
// each output frame depends on two link frames only, so that playback can start at any output
// frame and deliver exactly what a pass from the link's start delivers there. At R = r it passes
// the frames through unchanged.
//
// Single-threaded: owned by one decoder; allocates only in Allocate.
#pragma once

#include <cstdint>
#include <vector>

class LinkResampler {
 public:
  // Room for `capacityFrames` link frames of `channels` interleaved floats.
  void Allocate(int32_t channels, int64_t capacityFrames);

  // Frames a link of srcFrames at srcRateHz delivers at outRateHz (>= srcRateHz).
  static int64_t OutFrames(int64_t srcFrames, int32_t srcRateHz, int32_t outRateHz);
  // The first link frame that output frame outFrame needs.
  static int64_t SourceFrameOf(int64_t outFrame, int32_t srcRateHz, int32_t outRateHz);

  // Starts a link at output frame outFrame; the link frames fed next must begin at
  // SourceFrameOf(outFrame).
  void Start(int64_t srcFrames, int32_t srcRateHz, int32_t outRateHz, int64_t outFrame);
  // Delivers no more of this link (a link that ended before its length).
  void Finish() { outFrame_ = outFrames_; }
  bool Done() const { return outFrame_ >= outFrames_; }

  // Writes up to maxFrames output frames into out; answers how many. Fewer than asked (maybe 0)
  // when the link is done or the next frame needs link frames not fed yet.
  int64_t Produce(float* out, int64_t maxFrames);

  // Where the next link frames go (room for FeedRoom() frames), and how many were put there.
  // Feeding makes room first by dropping the frames no output needs any more.
  float* FeedTarget();
  int64_t FeedRoom();
  void Fed(int64_t frames) { count_ += frames; }
  // Link frames fed so far, counted from the link's start: the next one to feed.
  int64_t NextSourceFrame() const { return first_ + count_; }
  int64_t SourceFrames() const { return srcFrames_; }

 private:
  int32_t channels_ = 0;
  int64_t capacity_ = 0;
  std::vector<float> frames_;  // link frames [first_, first_ + count_)
  int64_t first_ = 0;
  int64_t count_ = 0;
  int64_t srcFrames_ = 0;
  int64_t srcRate_ = 1;
  int64_t outRate_ = 1;
  int64_t outFrames_ = 0;
  int64_t outFrame_ = 0;  // the next output frame of the link
};

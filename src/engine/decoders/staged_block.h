// StagedBlock: decoded PCM waiting to be handed out by a block-decoding source (StagedSource),
// and whether the decoder is to be rewound when playback resumes after the data ended.
// Used by whichever thread drives the source (see IMvMusic); allocates only in Allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class StagedBlock {
 public:
  // Sizes the block for the largest decode; on the loader's thread.
  void Allocate(size_t bytes) { bytes_.assign(bytes, 0); }
  uint8_t* data() { return bytes_.data(); }
  bool allocated() const { return !bytes_.empty(); }

  // The block now holds `bytes` new bytes, none handed out.
  void Staged(int64_t bytes) {
    staged_ = bytes;
    read_ = 0;
  }
  // Drops what is staged.
  void Clear() { staged_ = read_ = 0; }
  // After a seek: nothing staged and no rewind pending.
  void Reset() {
    Clear();
    rewindPending_ = false;
  }
  // Hands out the first `bytes` of what is staged without copying (a seek into the block).
  void Consume(int64_t bytes) { read_ = bytes < staged_ ? bytes : staged_; }
  // Copies up to `bytes` of what is staged and not handed out into out; answers the count.
  int64_t TakeInto(uint8_t* out, int64_t bytes);

  int64_t staged() const { return staged_; }
  int64_t pending() const { return staged_ - read_; }
  // The data ended with loop mode 0 (or broke): the decoder is rewound when playback resumes.
  bool rewindPending() const { return rewindPending_; }
  void SetRewindPending() { rewindPending_ = true; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t staged_ = 0;  // bytes [read_, staged_) are not handed out yet
  int64_t read_ = 0;
  bool rewindPending_ = false;
};

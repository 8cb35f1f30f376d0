// StagedBlock: decoded PCM waiting to be handed out, and the rules for the end of the data that
// the block-decoding sources (FLAC, Ogg Vorbis) share: without loop mode the source ends and
// rewinds when playback resumes; with it, it continues from frame 0 in the same request, and a
// pass that yields nothing ends it instead of spinning. Used by whichever thread drives the
// source (see IMvMusic); allocates only in Allocate.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/decoders/mv_music.h"

class StagedBlock {
 public:
  // The decoder that fills the block.
  class Decoder {
   public:
    // Decodes the next block into the staged block (Clear, then Staged). False at the end of
    // the data, the block left empty.
    virtual bool DecodeBlock() = 0;
    // Back to frame 0, sample-exact, the block empty. False when the decoder cannot.
    virtual bool Rewind() = 0;
    // Whole frames straight into out (at most `bytes` bytes), bypassing the block: the bytes
    // delivered, 0 at the end of the data, or -1 when this request is for the block path.
    virtual int64_t ReadDirect(uint8_t* out, int32_t bytes);
    // Asked when DecodeBlock answered false: why the data ended before its true end (the file
    // was changed, cut short, cannot be read, or is damaged), or null at its true end.
    virtual const char* Fault() const { return nullptr; }
    // Asked at the end of the data when there was no fault: the part that follows the one that
    // ended (format_parts.h; the first when `looping` at the last), or -1 when the source ends.
    virtual int32_t PartAfter(bool /*looping*/) const { return -1; }

   protected:
    ~Decoder() = default;
  };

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

  int64_t staged() const { return staged_; }
  int64_t pending() const { return staged_ - read_; }
  // The data ended with loop mode 0: the decoder is rewound when playback resumes.
  bool rewindPending() const { return rewindPending_; }

  // FillBuffer of a block-decoding source: copies staged bytes, decodes more, handles the end
  // of the data, and keeps the source's position and status.
  int32_t Fill(IMvMusic& source, Decoder& decoder, uint8_t* buffer, int32_t bytes);

 private:
  std::vector<uint8_t> bytes_;
  int64_t staged_ = 0;  // bytes [read_, staged_) are not handed out yet
  int64_t read_ = 0;
  bool rewindPending_ = false;
};

// ChecksumCheck: a lossless decoder's proof that what it decoded is what was encoded. The file
// stores the MD5 of its samples (FLAC's STREAMINFO, WavPack's MD5 block); the decoder feeds the
// check the samples it decodes, in the layout the format hashes, and when a decode that began
// at the start reaches the end the two digests are compared. A seek elsewhere or a loop leaves
// part of the file out (a seek back to the start begins again).
// Threads: the decoding thread feeds it (no allocation: the state lives in the object, made at
// load); Verdict is read by any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/decoders/md5.h"

enum class ChecksumVerdict : int32_t {
  kNone,        // the file stores no checksum (or the format has none)
  kChecking,    // decoding from the start; not at the end yet
  kNotChecked,  // a seek or a loop left part of the file out
  kMatches,     // decoded from start to end: the audio is what was encoded
  kDiffers,     // decoded from start to end: the audio differs from what was encoded
};

class ChecksumCheck {
 public:
  // At load: the stored digest; the decode starts at the start.
  void Start(const Md5::Digest& stored);
  // At load, for a format whose digest is read with its last block: the decode starts at the
  // start; Finish(stored) compares.
  void StartUnknown();
  // Nothing to check (a decoder opened again at load).
  void Clear() { verdict_ = ChecksumVerdict::kNone; }
  bool running() const { return verdict_.load(std::memory_order_relaxed) == ChecksumVerdict::kChecking; }
  // The next decoded bytes, in the format's hashed layout. Only while running.
  void Add(const void* bytes, size_t count) { md5_.Update(bytes, count); }
  // The decoder moved to `frame` (a seek or a loop): from the start the check begins again,
  // elsewhere it stops. A verdict already reached stays.
  void MovedTo(int64_t frame);
  // The decode reached the end: compares the digests.
  void Finish();
  // The same with the digest learned at the end; null when the file stores none after all.
  void Finish(const Md5::Digest* stored);
  ChecksumVerdict verdict() const { return verdict_.load(); }

 private:
  Md5 md5_;
  Md5::Digest stored_{};
  std::atomic<ChecksumVerdict> verdict_{ChecksumVerdict::kNone};
};

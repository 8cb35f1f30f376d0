// Md5: the MD5 digest (RFC 1321), fed incrementally. Holds no heap memory, so a decoder may
// feed it on the audio thread. The lossless formats store one of their decoded samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class Md5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  Md5() { Reset(); }
  void Reset();
  void Update(const void* data, size_t bytes);
  // The digest of everything fed since the last Reset; the state must be Reset before reuse.
  Digest Final();

 private:
  void Block(const uint8_t* block);

  uint32_t state_[4];
  uint64_t bytes_ = 0;
  uint8_t buffer_[64];
};

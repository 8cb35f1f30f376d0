// ModuleScan: what one module check works on: the input's bytes at any offset (a memory
// stream's block directly, a file through seeks) and the running estimate of what DUMB's
// reader will allocate for it. Used by the per-format checks behind ModuleValidator.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/decoders/mv_stream.h"

// One decoded pattern entry in DUMB's memory, in bytes.
inline constexpr int64_t kModuleEntryBytes = 8;
// DUMB numbers the effects of XM files that IT and S3M lack after the 26 letters; an IT or S3M
// pattern byte may name them too. 32, XM's key off, reads the playing note's instrument.
inline constexpr uint8_t kDumbXmKeyOff = 32;

class ModuleScan {
 public:
  // Sample data and pattern entries DUMB may allocate for one accepted module.
  static constexpr int64_t kMemoryLimit = 160ll << 20;

  // Reads through the stream; does not take ownership. Leaves a file stream's position anywhere.
  explicit ModuleScan(IMvStream* stream);

  int64_t size() const { return size_; }
  // Copies out.size() bytes at offset; false when any of them lies outside the input.
  bool Read(int64_t offset, std::span<uint8_t> out);
  // Reads n bytes at offset into buffer (resized to n); false when outside the input.
  bool Fetch(int64_t offset, int64_t n, std::vector<uint8_t>& buffer);
  // True when the bytes at offset are `text`.
  bool Matches(int64_t offset, std::string_view text);

  // Adds what the reader allocates; false once the module would pass kMemoryLimit.
  bool AddMemory(int64_t bytes);
  int64_t memory() const { return memory_; }

  // For a check that recognised its format and refuses the content: keeps the first reason
  // given ("damaged pattern data") and answers false.
  bool Refuse(const char* reason) {
    if (!refusal_) refusal_ = reason;
    return false;
  }
  // Null while no check refused recognised content.
  const char* refusal() const { return refusal_; }

 private:
  IMvStream* stream_;
  const uint8_t* data_ = nullptr;  // a memory stream's block, else null
  int64_t size_ = 0;
  int64_t memory_ = 0;
  const char* refusal_ = nullptr;
};

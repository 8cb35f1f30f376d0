// ModuleValidator: checks a tracker module's headers before DUMB's reader for that format may
// see it. DUMB's readers trust counts, sizes and packed data from the file: they allocate what a
// header declares, loop over it byte by byte, and some damage makes them read outside their
// buffers, write a file into the working folder or end the process. Each check below refuses
// what the reader would choke on or what no tracker writes, and passes every module the reader
// loads correctly. It reads only headers, pointer tables and pattern data, never whole samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/decoders/mv_stream.h"

enum class ModuleFormat { kIt, kXm, kMod, kS3m };

class ModuleValidator {
 public:
  // Sample data and pattern entries DUMB may allocate for one accepted module.
  static constexpr int64_t kModuleMemoryLimit = 160ll << 20;

  // Reads through the stream (a memory stream's block directly); does not take ownership.
  explicit ModuleValidator(IMvStream* stream);

  // True when the content is a plausible module of this format for DUMB's reader. A file of
  // another format answers false. Leaves a file stream's position anywhere.
  bool Accepts(ModuleFormat format);

  // Estimated bytes the reader allocates, from the last check that passed.
  int64_t EstimatedMemory() const { return memory_; }

 private:
  bool CheckIt();
  bool CheckXm();
  bool CheckMod();
  bool CheckS3m();

  // Copies n bytes at offset; false when any of them lies outside the input.
  bool ReadAt(int64_t offset, void* out, int64_t n);
  bool U8(int64_t offset, uint32_t& value);
  bool Le16(int64_t offset, uint32_t& value);
  bool Be16(int64_t offset, uint32_t& value);
  bool Le32(int64_t offset, uint32_t& value);
  bool Matches(int64_t offset, const char* text);
  bool AddMemory(int64_t bytes);

  IMvStream* stream_;
  const uint8_t* data_ = nullptr;  // a memory stream's block, else null
  int64_t size_ = 0;
  int64_t memory_ = 0;
};

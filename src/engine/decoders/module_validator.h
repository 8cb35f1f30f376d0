// ModuleValidator: checks a tracker module's headers before DUMB's reader for that format may
// see it. DUMB's readers trust counts, sizes and packed data from the file: they allocate what a
// header declares, loop over it byte by byte, and some damage makes them read outside their
// buffers, write a file into the working folder or end the process. Each format's check
// (it_, xm_, mod_, s3m_module_check.h) refuses what the reader would choke on or what no tracker
// writes, and passes every module the reader loads correctly. They read only headers, pointer
// tables and pattern data, never whole samples.
#pragma once

#include <cstdint>

#include "engine/decoders/module_scan.h"
#include "engine/decoders/mv_stream.h"

enum class ModuleFormat { kIt, kXm, kMod, kS3m };

class ModuleValidator {
 public:
  // Sample data and pattern entries DUMB may allocate for one accepted module.
  static constexpr int64_t kModuleMemoryLimit = ModuleScan::kMemoryLimit;

  // Reads through the stream (a memory stream's block directly); does not take ownership.
  explicit ModuleValidator(IMvStream* stream) : stream_(stream) {}

  // True when the content is a plausible module of this format for DUMB's reader. A file of
  // another format answers false. Leaves a file stream's position anywhere.
  bool Accepts(ModuleFormat format);

  // Estimated bytes the reader allocates, from the last check that passed.
  int64_t EstimatedMemory() const { return memory_; }
  // Why the first check that recognised its format refused the content; null when none did.
  const char* Refusal() const { return refusal_; }

 private:
  IMvStream* stream_;
  int64_t memory_ = 0;
  const char* refusal_ = nullptr;
};

/*
 * Serves each module check bounds-checked reads of the input, copied straight from a memory
 * stream's block or fetched by seek and read, and keeps the check's running allocation estimate
 * against kMemoryLimit.
 */
#include "engine/decoders/module_scan.h"

#include <algorithm>
#include <cstring>

#include "engine/decoders/cmem.h"

ModuleScan::ModuleScan(IMvStream* stream) : stream_(stream) {
  if (!stream_) return;
  size_ = std::max<int64_t>(stream_->Size(), 0);
  if (auto* mem = dynamic_cast<cmem*>(stream_)) data_ = mem->data();
}

bool ModuleScan::Read(int64_t offset, std::span<uint8_t> out) {
  const auto n = static_cast<int64_t>(out.size());
  // Written as n > size_ - offset so offset + n cannot overflow: size 100, offset 90, n 20 gives
  // 20 > 10 and is refused.
  if (offset < 0 || offset > size_ || n > size_ - offset) return false;
  if (n == 0) return true;
  if (data_) {
    std::memcpy(out.data(), data_ + offset, static_cast<size_t>(n));
    return true;
  }
  // The stream reads at most an int32 count per call.
  if (!stream_ || n > INT32_MAX) return false;
  if (stream_->Seek(offset) != offset) return false;
  return stream_->Read(out.data(), static_cast<int32_t>(n)) == n;
}

bool ModuleScan::Fetch(int64_t offset, int64_t n, std::vector<uint8_t>& buffer) {
  if (n < 0 || offset < 0 || offset > size_ || n > size_ - offset) return false;
  buffer.resize(static_cast<size_t>(n));
  return Read(offset, buffer);
}

bool ModuleScan::Matches(int64_t offset, std::string_view text) {
  std::vector<uint8_t> bytes(text.size());
  return Read(offset, bytes) && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

bool ModuleScan::AddMemory(int64_t bytes) {
  // Compared against the remainder so the sum cannot overflow; a negative count is refused too.
  if (bytes < 0 || bytes > kMemoryLimit - memory_) return Refuse("needs more memory than a module may take");
  memory_ += bytes;
  return true;
}

// A block of bytes owned by the program, which music can be loaded from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class MemoryBank {
 public:
  explicit MemoryBank(int64_t size) : bytes_(static_cast<size_t>(size > 0 ? size : 0)) {}
  explicit MemoryBank(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  uint8_t* Data() { return bytes_.data(); }
  const uint8_t* Data() const { return bytes_.data(); }
  int64_t Size() const { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

using MemoryBankPtr = std::shared_ptr<MemoryBank>;

#include "engine/decoders/staged_block.h"

#include <algorithm>
#include <cstring>

int64_t StagedBlock::TakeInto(uint8_t* out, int64_t bytes) {
  const int64_t n = std::min(bytes, staged_ - read_);
  if (n <= 0) return 0;
  std::memcpy(out, bytes_.data() + read_, static_cast<size_t>(n));
  read_ += n;
  return n;
}

/*
 * Serves reads by copying from data_ at position_. Every seek clamps the target into 0..size_, and
 * Read raises the end flag once position_ reaches size_.
 */
#include "engine/decoders/cmem.h"

#include <algorithm>
#include <cstring>

#include "engine/core/debug_log.h"

cmem::cmem(const void* data, int64_t size, std::shared_ptr<const void> owner)
    : IMvStream(kStreamMemory),
      owner_(std::move(owner)),
      data_(static_cast<const uint8_t*>(data)), size_(data ? std::max<int64_t>(size, 0) : 0) {
  // With size 0 this puts the stream at its end from the start.
  Seek(0);
}

int64_t cmem::Seek(int64_t offset) {
  // A seek at or past the end raises the flag at once, whereas SeekFrom(size_, 0) lands on size_
  // with the flag down until the next Read.
  if (offset < size_) return SeekFrom(offset, 0);
  position_ = size_;
  endFlag_ = 1;
  return size_;
}

int64_t cmem::SeekFrom(int64_t offset, int32_t origin) {
  DebugLog("CMEM SEEK");
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = position_ + offset; break;
    case 2: target = size_ + offset; break;
    default: return position_;  // unknown origin: nothing moves
  }
  if (target > size_) {
    position_ = size_;
    endFlag_ = 1;
    return size_;
  }
  if (target < 0) {
    position_ = 0;
    endFlag_ = 0;
    return 0;
  }
  position_ = target;
  endFlag_ = 0;
  return target;
}

int32_t cmem::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (position_ == size_) {
    endFlag_ = 1;
    return 0;
  }
  // With size 10, position 8 and count 4, this copies 2 bytes, position becomes 10 and the flag
  // rises.
  const int64_t n = std::min<int64_t>(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  if (position_ == size_) endFlag_ = 1;
  return static_cast<int32_t>(n);
}

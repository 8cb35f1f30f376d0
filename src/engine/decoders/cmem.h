// cmem: a byte stream over a caller-owned memory block; never copies or frees it. Its end
// flag rises as soon as a read consumes the last byte, even when the read was complete.
#pragma once

#include <memory>

#include "engine/decoders/mv_stream.h"

class cmem final : public IMvStream {
 public:
  // owner, when given, keeps the block alive for as long as the stream exists (a memory
  // bank that the decoder reading it may outlive).
  cmem(const void* data, int64_t size, std::shared_ptr<const void> owner = nullptr);

  void Close() override {}
  int32_t Eof() override { return endFlag_; }
  int64_t Size() override { return size_; }
  int64_t Pos() override { return endFlag_ ? -1 : position_; }
  int64_t Seek(int64_t offset) override;
  int64_t SeekFrom(int64_t offset, int32_t origin) override;
  void Flush() override {}
  int32_t Read(void* buffer, int32_t count) override;

  const uint8_t* data() const { return data_; }

 protected:
  int32_t RawRead(void* buffer, int32_t count) override { return Read(buffer, count); }

 private:
  std::shared_ptr<const void> owner_;
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;  // 0 <= position_ <= size_
  int32_t endFlag_ = 0;
};

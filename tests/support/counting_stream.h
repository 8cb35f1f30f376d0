// A memory stream that counts the bytes read through it: what opening a file costs in reads.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/decoders/mv_stream.h"

// Delegates every call to a memory stream over the given bytes. Bytes are counted only on Read and
// RawRead, so seeks and position queries cost nothing in bytesRead.
class CountingStream final : public IMvStream {
 public:
  explicit CountingStream(const std::vector<uint8_t>& bytes)
      : IMvStream(kStreamMemory), inner_(OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()))) {}
  void Close() override { inner_->Close(); }
  int32_t Eof() override { return inner_->Eof(); }
  int64_t Size() override { return inner_->Size(); }
  int64_t Pos() override { return inner_->Pos(); }
  int64_t Seek(int64_t offset) override { return inner_->Seek(offset); }
  int64_t SeekFrom(int64_t offset, int32_t origin) override { return inner_->SeekFrom(offset, origin); }
  void Flush() override { inner_->Flush(); }
  int32_t Read(void* buffer, int32_t count) override { return Counted(inner_->Read(buffer, count)); }
  int64_t bytesRead = 0;

 protected:
  // RawRead also goes through the inner stream's Read, so bytes fetched by either path are counted
  // once per call.
  int32_t RawRead(void* buffer, int32_t count) override { return Counted(inner_->Read(buffer, count)); }

 private:
  // Zero or negative results, at the end or on failure, leave the count unchanged.
  int32_t Counted(int32_t got) {
    if (got > 0) bytesRead += got;
    return got;
  }
  MvStreamPtr inner_;
};

// cfile: a byte stream over a buffered C file stream opened "rb". Its end state is the C
// stream's end-of-file indicator: raised only by a read that comes up short.
#pragma once

#include <cstdio>
#include <string>

#include "engine/decoders/mv_stream.h"

class cfile final : public IMvStream {
 public:
  // Null when the file cannot be opened.
  static cfile* Open(const std::string& path);
  ~cfile() override;

  void Close() override;
  int32_t Eof() override;
  int64_t Size() override;
  int64_t Pos() override;
  int64_t Seek(int64_t offset) override;
  int64_t SeekFrom(int64_t offset, int32_t origin) override;
  void Flush() override;
  int32_t Read(void* buffer, int32_t count) override;

  // The underlying C stream, for libraries that read a FILE* themselves; null once closed.
  FILE* file() const { return file_; }

 protected:
  int32_t RawRead(void* buffer, int32_t count) override;

 private:
  cfile(FILE* file, int64_t size) : IMvStream(kStreamFile), file_(file), size_(size) {}
  FILE* file_;
  int64_t size_;  // measured once at open
};

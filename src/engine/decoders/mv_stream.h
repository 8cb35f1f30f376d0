// IMvStream: the byte input that every decoder reads through, over a file (cfile) or a
// caller-owned memory block (cmem). Typed reads are little-endian. Offsets are 64-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum MvStreamKind : int32_t {
  kStreamFile = 0,
  kStreamMemory = 1,
};

class IMvStream {
 public:
  explicit IMvStream(int32_t streamKind) : kind(streamKind) {}
  virtual ~IMvStream() = default;
  IMvStream(const IMvStream&) = delete;
  IMvStream& operator=(const IMvStream&) = delete;

  virtual void Close() = 0;
  virtual int32_t Eof() = 0;
  virtual int64_t Size() = 0;
  virtual int64_t Pos() = 0;  // -1 while the end state is set
  virtual int64_t Seek(int64_t offset) = 0;
  virtual int64_t SeekFrom(int64_t offset, int32_t origin) = 0;  // origin 0 start, 1 current, 2 end
  virtual void Flush() = 0;
  virtual int32_t Read(void* buffer, int32_t count) = 0;

  // Fixed-width reads do not report a short read (callers test Eof); missing bytes read as 0.
  // Beyond what the decoders use, these are API for programs that embed the engine.
  uint8_t ReadByte();
  uint16_t ReadShort();
  uint16_t ReadShortSwapped();  // the two bytes in big-endian order
  int32_t ReadInt();
  int32_t ReadLong();  // consumes 8 bytes, answers the first four as int32
  float ReadFloat();
  double ReadDouble();
  // Reads count bytes and answers the text up to the first zero byte.
  std::string ReadString(int32_t count);

  const int32_t kind;

 protected:
  // What the typed reads go through: the file stream reads the C stream directly (no Eof
  // test first), the memory stream goes through Read.
  virtual int32_t RawRead(void* buffer, int32_t count) = 0;
};

// Answers null when the file cannot be opened. The path is handed to the OS as its bytes.
IMvStream* OpenFileStream(const std::string& path);
// The block stays the caller's; it must outlive the stream and any decoder built on it, or be
// kept alive by `owner`, which the stream holds until it is deleted.
IMvStream* OpenMemoryStream(const void* data, int64_t size, std::shared_ptr<const void> owner = nullptr);
// Close and delete; null does nothing.
void FreeStream(IMvStream* stream);

// The owner of a stream: frees it with FreeStream.
struct MvStreamDeleter {
  void operator()(IMvStream* stream) const { FreeStream(stream); }
};
using MvStreamPtr = std::unique_ptr<IMvStream, MvStreamDeleter>;

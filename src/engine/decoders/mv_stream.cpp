/*
 * Implements the typed reads of IMvStream over RawRead, decoding little-endian bytes with
 * LeReader, and the functions that open a file or memory stream and free one. Each read zero-fills
 * its buffer first, so bytes a short read leaves out come back as 0.
 */
#include "engine/decoders/mv_stream.h"

#include <cstring>
#include <vector>

#include "engine/decoders/cfile.h"
#include "engine/decoders/cmem.h"
#include "engine/decoders/le_reader.h"

uint8_t IMvStream::ReadByte() {
  uint8_t b[1] = {0};
  RawRead(b, 1);
  return b[0];
}

uint16_t IMvStream::ReadShort() {
  uint8_t b[2] = {0, 0};
  RawRead(b, 2);
  return LeReader::Load16(b);
}

// Reverses the little-endian value, so bytes 0x12 0x34 give 0x1234.
uint16_t IMvStream::ReadShortSwapped() {
  const uint16_t v = ReadShort();
  return static_cast<uint16_t>((v >> 8) | (v << 8));
}

int32_t IMvStream::ReadInt() {
  uint8_t b[4] = {0, 0, 0, 0};
  RawRead(b, 4);
  return static_cast<int32_t>(LeReader::Load32(b));
}

int32_t IMvStream::ReadLong() {
  uint8_t b[8] = {0};
  RawRead(b, 8);
  return static_cast<int32_t>(LeReader::Load32(b));
}

// memcpy keeps the four bytes' bit pattern instead of converting the integer's value.
float IMvStream::ReadFloat() {
  const int32_t bitsValue = ReadInt();
  float f;
  std::memcpy(&f, &bitsValue, sizeof f);
  return f;
}

double IMvStream::ReadDouble() {
  uint8_t b[8] = {0};
  RawRead(b, 8);
  const uint64_t v = LeReader::Load64(b);
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

// The buffer's extra zero byte ends the text even when no zero is read; count 4 over "ab\0c" gives
// "ab".
std::string IMvStream::ReadString(int32_t count) {
  if (count <= 0) return {};
  std::vector<char> tmp(static_cast<size_t>(count) + 1, 0);
  RawRead(tmp.data(), count);
  return std::string(tmp.data());  // stops at the first zero byte
}

IMvStream* OpenFileStream(const std::string& path) { return cfile::Open(path); }

IMvStream* OpenMemoryStream(const void* data, int64_t size, std::shared_ptr<const void> owner) {
  return new cmem(data, size, std::move(owner));
}

void FreeStream(IMvStream* stream) {
  if (!stream) return;
  stream->Close();
  delete stream;
}

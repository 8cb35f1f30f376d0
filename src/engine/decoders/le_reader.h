// LeReader: bounds-checked little-endian reads over a span of bytes, for headers and chunk
// tables read into memory (WAV chunks, tracker module headers, the stream's typed reads).
// A read past the end answers 0 and marks the reader failed; every later read fails too, so a
// header can be read field by field and checked once with ok(). The static loads are the same
// byte order without a bounds check, for sample loops whose bounds the caller checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

class LeReader {
 public:
  explicit LeReader(std::span<const uint8_t> bytes, size_t offset = 0)
      : bytes_(bytes), pos_(offset), ok_(offset <= bytes.size()) {
    if (!ok_) pos_ = bytes_.size();
  }

  static uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
  static uint16_t Load16Be(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
  static uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
  static uint64_t Load64(const uint8_t* p) { return Load32(p) | (uint64_t{Load32(p + 4)} << 32); }

  uint8_t U8() {
    const uint8_t* p;
    return Take(1, p) ? p[0] : 0;
  }
  uint16_t U16() {
    const uint8_t* p;
    return Take(2, p) ? Load16(p) : 0;
  }
  uint16_t U16Be() {  // big-endian: Amiga formats
    const uint8_t* p;
    return Take(2, p) ? Load16Be(p) : 0;
  }
  uint32_t U32() {
    const uint8_t* p;
    return Take(4, p) ? Load32(p) : 0;
  }
  // The next n bytes; an empty span (and the reader failed) when fewer are left.
  std::span<const uint8_t> Bytes(size_t n) {
    const uint8_t* p;
    return Take(n, p) ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
  }
  void Skip(size_t n) {
    const uint8_t* p;
    Take(n, p);
  }
  // True when the next bytes are `text` (no terminating zero); consumes them either way.
  bool Matches(std::string_view text) {
    const uint8_t* p;
    return Take(text.size(), p) && (text.empty() || std::memcmp(p, text.data(), text.size()) == 0);
  }

  bool ok() const { return ok_; }
  size_t offset() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }

 private:
  // Points p at the next n bytes and moves past them; false (p null) when fewer are left.
  bool Take(size_t n, const uint8_t*& p) {
    p = nullptr;
    if (!ok_ || n > bytes_.size() - pos_) {
      ok_ = false;
      pos_ = bytes_.size();
      return false;
    }
    p = bytes_.data() + pos_;
    pos_ += n;
    return true;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_;
  bool ok_;
};

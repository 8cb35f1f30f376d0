/*
 * Converts Latin-1 and UTF-16 text to UTF-8 and checks UTF-8 for well-formedness. Both converters
 * write through AppendUtf8, which picks a one- to four-byte form by the size of the code point.
 */
#include "engine/core/utf8_text.h"

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Above U+FFFF the lead byte holds three bits and three continuation bytes hold six each, so
    // U+1F600 becomes F0 9F 98 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  // Bytes 0x80 to 0xFF each take two bytes of UTF-8, so this reserve covers one such byte in
  // eight; the string grows past it when there are more.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) AppendUtf8(out, static_cast<uint8_t>(c));
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  const auto unit = [&](size_t at) -> uint32_t {
    const auto b0 = static_cast<uint8_t>(bytes[at]);
    const auto b1 = static_cast<uint8_t>(bytes[at + 1]);
    return bigEndian ? (uint32_t{b0} << 8 | b1) : (uint32_t{b1} << 8 | b0);
  };
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // A high unit followed by a low unit makes one code point: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = U+1F600, and i then skips the low unit.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // a lone surrogate
    AppendUtf8(out, c);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    size_t more = 0;
    uint32_t value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
      value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      value = c & 0x07;
    } else {
      return false;
    }
    // The whole sequence must fit, so a lead byte at i needs bytes up to i + more.
    if (i + more >= text.size()) return false;  // cut short
    for (size_t k = 1; k <= more; ++k) {
      const auto d = static_cast<uint8_t>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      value = value << 6 | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the count of continuation bytes: C0 80 decodes to 0, which is below
    // kMin[1] = 0x80, so it is refused.
    if (value < kMin[more] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return false;
    i += more + 1;
  }
  return true;
}

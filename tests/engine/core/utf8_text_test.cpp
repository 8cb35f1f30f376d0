/*
 * Checks AppendUtf8 and IsValidUtf8 at each length boundary, Utf16ToUtf8 in both byte orders with
 * pairs and lone halves, and Latin1ToUtf8.
 */
#include "engine/core/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Text, CodePointsAtEachLengthBoundary) {
  // The cases come in pairs around each length step: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFD and
  // 0x10000, then 0x10FFFF.
  struct Case {
    uint32_t point;
    const char* utf8;
  } const cases[] = {
      {0x41, "A"},           {0x7F, "\x7F"},         {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendUtf8(out, c.point);
    EXPECT_EQ(out, c.utf8) << std::hex << c.point;
    EXPECT_TRUE(IsValidUtf8(out));
  }
}

TEST(Utf8Text, Utf16PairsJoinAndLoneHalvesBecomeTheReplacementCharacter) {
  // "\x3D\xD8\x00\xDE" is the units D83D then DE00, a high half then a low one; an odd last byte
  // is dropped, with no replacement.
  struct Case {
    const char* what;
    std::string bytes;  // little-endian units
    const char* utf8;
  } const cases[] = {
      {"plain", std::string("h\0\xE9\0", 4), "h\xC3\xA9"},
      {"a pair", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
      {"a lone high half", std::string("\x3D\xD8" "a\0", 4), "\xEF\xBF\xBD" "a"},
      {"a lone low half at the end", std::string("a\0\x00\xDE", 4), "a\xEF\xBF\xBD"},
      {"an odd last byte", std::string("a\0b", 3), "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.bytes, false), c.utf8) << c.what;
    std::string swapped = c.bytes;
    // Swapping each byte pair gives the big-endian form, which must convert to the same UTF-8.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    EXPECT_EQ(Utf16ToUtf8(swapped, true), c.utf8) << c.what << ", big-endian";
  }
}

TEST(Utf8Text, Latin1BytesBecomeTheirCodePoints) {
  EXPECT_EQ(Latin1ToUtf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
}

}  // namespace

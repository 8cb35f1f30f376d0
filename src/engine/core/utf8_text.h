// Text from files and tags as UTF-8: the one encoder every reader of tags and lists shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends code point c (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, uint32_t c);
// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);
// UTF-16 code units (no byte-order mark) as UTF-8: surrogate pairs are joined, a lone surrogate
// becomes U+FFFD, an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);
// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

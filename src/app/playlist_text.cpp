/*
 * Turns a playlist's bytes into UTF-8 text and provides the small text helpers its readers share:
 * line splitting, blank trimming, case-free prefix tests, %-decoding and file-URL parsing; none of
 * them keeps state.
 */
#include "app/playlist_text.h"

#include <cctype>
#include <cstdint>

namespace {

// Gives 0 to 15 for one hex digit in either case, or -1, which PercentDecode takes as "no escape
// here".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A byte-order mark decides first: FF FE is read as UTF-16 little-endian, FE FF as big-endian.
// Otherwise a UTF-8 mark is dropped, and only bytes that are not valid UTF-8 are taken as Latin-1,
// which sets *wasLatin1.
std::string PlaylistTextToUtf8(std::string_view bytes, bool* wasLatin1) {
  if (wasLatin1) *wasLatin1 = false;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE)
    return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF)
    return Utf16ToUtf8(bytes.substr(2), true);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  if (wasLatin1) *wasLatin1 = true;
  return Latin1ToUtf8(bytes);
}

// Only two-byte sequences led by C2 or C3 (U+0080 to U+00FF) map to one byte; "é" (C3 A9) gives (3
// << 6) | 0x29 = E9. Any other character above ASCII has no Latin-1 byte, so the result is
// nullopt.
std::optional<std::string> Utf8ToLatin1(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<uint8_t>(text[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// LF, CR and CRLF each end a line, so "a\r\nb" gives {"a", "b"}; a final terminator adds no empty
// line, while empty lines between others are kept.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the %, so "%zz" and a trailing "%4" are kept literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool HasUrlScheme(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.'))
    ++i;
  // The scheme must be at least two characters and start with a letter, so "C:\x" (a drive letter)
  // is not taken as a URL.
  return i >= 2 && i < text.size() && text[i] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
}

std::optional<std::string> FileUrlToPath(std::string_view url) {
  if (!StartsWithNoCase(url, "file:")) return std::nullopt;
  std::string_view rest = url.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // Together with the size test below, only an empty host or "localhost" in any case is
    // accepted; any other host is not a local file.
    if (!host.empty() && !StartsWithNoCase(host, "localhost")) return std::nullopt;
    if (!host.empty() && host.size() != 9) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  // A query or fragment is no part of a file's name; an escaped "#" (%23) is.
  const size_t cut = rest.find_first_of("?#");
  std::string path = PercentDecode(rest.substr(0, cut));
  // A decoded %00 cannot be part of a path.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}


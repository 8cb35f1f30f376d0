#include "app/pls_reader.h"

#include <cctype>
#include <map>
#include <string>

#include "app/playlist_text.h"

namespace {

// The N of "FileN" after `prefix`, or -1 when the rest is not a number (or too long for one).
long EntryNumber(std::string_view key, std::string_view prefix) {
  if (!StartsWithNoCase(key, prefix)) return -1;
  const std::string_view digits = key.substr(prefix.size());
  if (digits.empty() || digits.size() > 9) return -1;
  long n = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::vector<PlaylistItem> ReadPls(std::string_view text) {
  std::map<long, PlaylistItem> byNumber;
  bool inPlaylist = false;
  bool anySection = false;
  for (const std::string& raw : SplitLines(text)) {
    const std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      anySection = true;
      inPlaylist = StartsWithNoCase(line, "[playlist]");
      continue;
    }
    // Keys before any section header are taken too (some writers leave it out).
    if (anySection && !inPlaylist) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    const std::string_view value = TrimBlanks(line.substr(eq + 1));
    if (const long n = EntryNumber(key, "file"); n >= 0) {
      byNumber[n].location = value;
    } else if (const long t = EntryNumber(key, "title"); t >= 0) {
      byNumber[t].title = value;
    }
  }
  std::vector<PlaylistItem> items;
  for (auto& [n, item] : byNumber)
    if (!item.location.empty()) items.push_back(std::move(item));
  return items;
}

/*
 * Builds the M3U8 text and hands it to the atomic writer. Each path is made absolute and resolved,
 * so that it can be written relative to the playlist's folder.
 */
#include "app/m3u8_writer.h"

#include <filesystem>
#include <system_error>

#include "app/atomic_file.h"

namespace fs = std::filesystem;

std::string M3u8Text(const std::vector<M3uItem>& items, const std::string& folder) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  std::string text = "#EXTM3U\n";
  for (const M3uItem& item : items) {
    const fs::path file = fs::weakly_canonical(fs::absolute(item.entry.path, ec), ec);
    fs::path relative = file.lexically_relative(base);
    // A path that has no relative form, such as one on another root, is written absolute.
    if (relative.empty()) relative = file;
    std::string name = item.title;
    if (!name.empty() && !item.artist.empty()) name = item.artist + " - " + name;
    // With no title the artist alone is not used; the file's name without its extension is.
    if (name.empty()) name = fs::path(item.entry.path).stem().string();
    // A line break in a tag would end the line early.
    for (char& c : name)
      if (c == '\n' || c == '\r') c = ' ';
    // Rounded to the nearest second: 1499 ms gives 1 and 1500 gives 2. The value is -1 when the
    // length is unknown.
    const long long seconds = item.lengthMs < 0 ? -1 : (item.lengthMs + 500) / 1000;
    text += "#EXTINF:" + std::to_string(seconds) + "," + name + "\n";
    text += relative.string() + "\n";
  }
  return text;
}

bool WriteM3u8(const std::string& path, const std::vector<M3uItem>& items, std::string* why) {
  const std::string folder = fs::path(path).parent_path().string();
  return WriteFileAtomically(path, M3u8Text(items, folder.empty() ? "." : folder), why);
}

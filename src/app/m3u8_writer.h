// Writing a queue as an M3U8 playlist (UTF-8): "#EXTM3U", then per entry an "#EXTINF" line with
// what is known of it and its path relative to the playlist's folder. A cue sheet's track is
// written as its whole file (M3U has no ranges). Written atomically (see atomic_file.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/queue_entry.h"

struct M3uItem {
  QueueEntry entry;
  std::string artist;   // "" when unknown
  std::string title;    // "" when unknown
  int64_t lengthMs = -1;
};

// The playlist's text for `items`, its paths relative to `folder`.
std::string M3u8Text(const std::vector<M3uItem>& items, const std::string& folder);
// Writes it to path; false with *why (one line) when it cannot be written.
bool WriteM3u8(const std::string& path, const std::vector<M3uItem>& items, std::string* why);

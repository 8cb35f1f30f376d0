// The last session: the queue, its current entry, the position in it and whether it was paused,
// kept beside the settings so that the next start of the window goes on from there. Plain text,
// one line a value, one line an entry; written atomically (atomic_file.h). Any one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/queue_entry.h"

struct PlayerSession {
  std::vector<QueueEntry> entries;
  size_t current = 0;
  int64_t positionMs = 0;
  bool paused = false;
};

// The session file beside the settings file: the same folder, "session".
std::string SessionFilePath(const std::string& settingsFile);
// The session in path; nothing when there is none, or it is damaged (one line on stderr then).
std::optional<PlayerSession> LoadSession(const std::string& path);
// Writes it; false with one line on stderr when that fails. An empty queue removes the file.
bool SaveSession(const std::string& path, const PlayerSession& session);

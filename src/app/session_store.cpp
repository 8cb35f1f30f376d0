/*
 * Keeps the player session as plain text: a header line, then "current", "position" and "paused"
 * lines, then one "entry" line per queue entry, with title, performer and path after tab
 * characters. SaveSession builds that text and hands it to WriteFileAtomically, or removes the
 * file when the queue is empty. LoadSession reads it back and refuses a file that is not regular,
 * is too large, or has a wrong header, an unknown key or a field that does not read. It then pulls
 * current and position back into range. Titles and performers lose tabs and line breaks, so each
 * entry stays on one line and its tabs still split the fields.
 */
#include "app/session_store.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/atomic_file.h"

namespace fs = std::filesystem;

namespace {
constexpr char kHeader[] = "mvplayer session 1";
// A session file larger than this is not read (a queue of 100 000 entries is far below it).
constexpr std::uintmax_t kMaxSessionBytes = 64u << 20;

std::string Clean(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}
}  // namespace

std::string SessionFilePath(const std::string& settingsFile) {
  return (fs::path(settingsFile).parent_path() / "session").string();
}

std::optional<PlayerSession> LoadSession(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto damaged = [&](const char* what) {
    std::fprintf(stderr, "mvplayer: session file %s %s; starting without it\n", path.c_str(), what);
    return std::nullopt;
  };
  if (!S_ISREG(st.st_mode)) return damaged("is not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxSessionBytes) return damaged("is too large");
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return damaged("is damaged");
  PlayerSession s;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "current") {
      fields >> s.current;
    } else if (key == "position") {
      fields >> s.positionMs;
    } else if (key == "paused") {
      int p = 0;
      fields >> p;
      s.paused = p != 0;
    } else if (key == "entry") {
      // entry START END\tTITLE\tPERFORMER\tPATH
      QueueEntry e;
      fields >> e.startFrame >> e.endFrame;
      // The text fields are cut by tab position, not by the stream, so a title may hold spaces,
      // and the path runs to the end of the line, so it may hold tabs: "entry 0 0\tA\tB\t/x" gives
      // title A, performer B, path /x.
      const size_t t1 = line.find('\t');
      const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
      const size_t t3 = t2 == std::string::npos ? t2 : line.find('\t', t2 + 1);
      if (!fields || t3 == std::string::npos) return damaged("is damaged");
      e.title = line.substr(t1 + 1, t2 - t1 - 1);
      e.performer = line.substr(t2 + 1, t3 - t2 - 1);
      e.path = line.substr(t3 + 1);
      s.entries.push_back(std::move(e));
    } else if (!key.empty()) {
      return damaged("is damaged");
    }
    // An entry line checks its stream above. Any other key whose value did not read, such as a
    // "position" line with no number, marks the file damaged.
    if (!fields && key != "entry") return damaged("is damaged");
  }
  if (s.entries.empty()) return std::nullopt;
  // A current index past the end falls back to the first entry: current 5 with three entries
  // becomes 0.
  if (s.current >= s.entries.size()) s.current = 0;
  if (s.positionMs < 0) s.positionMs = 0;
  return s;
}

bool SaveSession(const std::string& path, const PlayerSession& s) {
  std::error_code ec;
  if (s.entries.empty()) {
    fs::remove(path, ec);
    return true;
  }
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::string text = std::string(kHeader) + "\n";
  text += "current " + std::to_string(s.current) + "\n";
  text += "position " + std::to_string(s.positionMs) + "\n";
  text += "paused " + std::string(s.paused ? "1" : "0") + "\n";
  for (const QueueEntry& e : s.entries) {
    if (e.path.find('\n') != std::string::npos || e.path.find('\r') != std::string::npos) continue;  // cannot be kept
    text += "entry " + std::to_string(e.startFrame) + " " + std::to_string(e.endFrame) + "\t" + Clean(e.title) + "\t" +
            Clean(e.performer) + "\t" + e.path + "\n";
  }
  std::string why;
  if (!WriteFileAtomically(path, text, &why)) {
    std::fprintf(stderr, "mvplayer: cannot write the session file %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  return true;
}

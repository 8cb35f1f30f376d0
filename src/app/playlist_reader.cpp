#include "app/playlist_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/cue_sheet_reader.h"
#include "app/m3u_reader.h"
#include "app/open_music_file.h"
#include "app/playlist_text.h"
#include "app/pls_reader.h"
#include "app/xspf_reader.h"
#include "engine/frontend/music_file_cue_sheet.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  return ext.empty() ? ext : Lower(ext.substr(1));
}

// Reads up to `limit` bytes of a regular file. Without O_NONBLOCK, opening a FIFO named in a
// list would wait for a writer; fstat on the opened file then refuses it (no race with a
// rename between a stat and the open). False with *why set when it cannot be read or is bigger
// than `limit` and `whole` is asked for.
bool ReadRegularFile(const std::string& path, size_t limit, bool whole, std::string& bytes, std::string* why) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok && why) *why = std::strerror(errno);
  if (ok && !S_ISREG(st.st_mode)) {
    ok = false;
    if (why) *why = "not a regular file";
  }
  if (ok && whole && st.st_size > static_cast<off_t>(limit)) {
    ok = false;
    if (why) *why = "too big for a playlist (over " + std::to_string(limit >> 20) + " MB)";
  }
  if (ok) {
    bytes.resize(std::min<size_t>(limit, static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        if (why) *why = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    if (ok && whole && got > limit) {
      ok = false;  // it grew while being read
      if (why) *why = "too big for a playlist";
    }
  }
  ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

bool LooksLikeText(std::string_view head) {
  // UTF-16 with its mark holds NULs; other text does not.
  if (head.size() >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF')))
    return true;
  return head.find('\0') == std::string_view::npos;
}

// A cue sheet's keywords at the start of its lines: FILE and TRACK both.
bool HasCueLines(std::string_view text) {
  bool file = false;
  bool track = false;
  for (const std::string& raw : SplitLines(text)) {
    const std::string_view line = TrimBlanks(raw);
    if (StartsWithNoCase(line, "FILE ") || StartsWithNoCase(line, "FILE\t")) file = true;
    if (StartsWithNoCase(line, "TRACK ") || StartsWithNoCase(line, "TRACK\t")) track = true;
  }
  return file && track;
}

bool IsFlacHead(std::string_view head) {
  return head.substr(0, 4) == "fLaC" || (head.substr(0, 3) == "ID3" && head.find("fLaC") != std::string_view::npos);
}

class Expander {
 public:
  PlaylistExpansion Run(const std::string& path);

 private:
  // Appends the entries of the list at path; false when the whole expansion is refused.
  bool ExpandList(const std::string& path, PlaylistKind kind, int depth);
  bool ExpandCueSheet(const CueSheet& sheet, const fs::path& folder, const std::string* onlyFile);
  bool ExpandEmbeddedCue(const std::string& path);
  // An item of a list at `folder`: queued, expanded when it is a list, or left out.
  bool AddItem(const PlaylistItem& item, const fs::path& folder, bool latin1, int depth);
  void Add(QueueEntry entry) {
    if (out_.entries.size() < kMaxPlaylistEntries) out_.entries.push_back(std::move(entry));
  }
  bool Refuse(const std::string& why) {
    if (out_.refused.empty()) out_.refused = why;
    return false;
  }

  // A list that cannot be read: the outermost is refused, a nested one is left out.
  bool Unreadable(const std::string& path, const std::string& why) {
    if (open_.size() <= 1) return Refuse(why);
    out_.leftOut.push_back({path, why});
    return true;
  }

  PlaylistExpansion out_;
  std::vector<std::string> open_;  // the lists being expanded, outermost first (canonical)
  size_t listsRead_ = 0;
};

std::optional<std::string> ExistingPath(const PlaylistItem& item, const fs::path& folder, bool latin1,
                                        std::string& shown) {
  std::string name;
  if (std::optional<std::string> local = FileUrlToPath(item.location)) {
    name = *local;
  } else if (HasUrlScheme(item.location)) {
    shown = item.location;
    return std::nullopt;
  } else {
    name = item.isUri ? PercentDecode(item.location) : item.location;
  }
  std::vector<std::string> candidates{name};
  // A list written on Windows: "Album\01 x.flac".
  if (name.find('\\') != std::string::npos) {
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    candidates.push_back(slashed);
  }
  // A Latin-1 list names its files in Latin-1 bytes, unless they were renamed to UTF-8 since.
  if (latin1) {
    const size_t n = candidates.size();
    for (size_t i = 0; i < n; ++i)
      if (std::optional<std::string> bytes = Utf8ToLatin1(candidates[i])) candidates.push_back(*bytes);
  }
  for (std::string& c : candidates) {
    fs::path p(c);
    if (p.is_relative()) p = folder / p;
    c = p.lexically_normal().string();
  }
  shown = candidates.front();
  for (const std::string& c : candidates) {
    std::error_code ec;
    if (fs::exists(c, ec)) return c;
  }
  return std::nullopt;
}

bool Expander::AddItem(const PlaylistItem& item, const fs::path& folder, bool latin1, int depth) {
  std::string shown;
  const std::optional<std::string> path = ExistingPath(item, folder, latin1, shown);
  if (!path) {
    out_.leftOut.push_back({shown, HasUrlScheme(shown) ? "not a local file" : std::strerror(ENOENT)});
    return true;
  }
  std::string head;
  std::string why;
  if (!ReadRegularFile(*path, kPlaylistHeadBytes, false, head, &why)) {
    out_.leftOut.push_back({*path, why});
    return true;
  }
  if (const PlaylistKind kind = PlaylistKindOf(head, *path); kind != PlaylistKind::kNone) {
    return ExpandList(*path, kind, depth + 1);
  }
  if (IsFlacHead(head)) {
    const size_t before = out_.entries.size();
    if (!ExpandEmbeddedCue(*path)) return false;
    if (out_.entries.size() != before) return true;
  }
  QueueEntry entry;
  entry.path = *path;
  entry.title = item.title;
  entry.performer = item.performer;
  Add(std::move(entry));
  return true;
}

bool Expander::ExpandList(const std::string& path, PlaylistKind kind, int depth) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  const std::string key = ec ? path : canonical.string();
  if (std::find(open_.begin(), open_.end(), key) != open_.end()) {
    return Refuse(open_.size() == 1 ? "the playlist names itself" : "the playlists name each other without end");
  }
  if (depth > kMaxPlaylistDepth) return Refuse("playlists nest too deep");
  if (++listsRead_ > 1000) return Refuse("the playlists name too many playlists");
  std::string bytes;
  std::string why;
  if (!ReadRegularFile(path, kMaxPlaylistBytes, true, bytes, &why)) {
    // The outermost list cannot be read: refused; a nested one is an entry left out.
    if (open_.empty()) return Refuse(why);
    out_.leftOut.push_back({path, why});
    return true;
  }
  bool latin1 = false;
  const std::string text = PlaylistTextToUtf8(bytes, &latin1);
  std::error_code absEc;
  const fs::path folder = fs::absolute(path, absEc).parent_path();
  open_.push_back(key);
  bool ok = true;
  if (kind == PlaylistKind::kCueSheet) {
    CueSheet sheet;
    if (!ReadCueSheet(text, sheet, &why)) {
      ok = Unreadable(path, why);
    } else {
      ok = ExpandCueSheet(sheet, folder, nullptr);
    }
  } else {
    std::vector<PlaylistItem> items;
    if (kind == PlaylistKind::kM3u) items = ReadM3u(text);
    if (kind == PlaylistKind::kPls) items = ReadPls(text);
    if (kind == PlaylistKind::kXspf && !ReadXspf(text, items, &why)) ok = Unreadable(path, why);
    for (const PlaylistItem& item : items) {
      if (!ok) break;
      ok = AddItem(item, folder, latin1, depth);
    }
  }
  open_.pop_back();
  return ok;
}

// The file a cue sheet's FILE names; when it is missing, a file of the same name but another
// extension beside it (a sheet written for "x.wav" over the "x.flac" it was encoded to).
std::optional<std::string> CueAudioFile(const std::string& name, const fs::path& folder, std::string& shown) {
  PlaylistItem item;
  item.location = name;
  if (std::optional<std::string> path = ExistingPath(item, folder, false, shown)) return path;
  const fs::path wanted(shown);
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(wanted.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->path().stem() != wanted.stem() || !it->is_regular_file(kind)) continue;
    const std::string ext = Extension(it->path().string());
    if (ext == "cue" || ext == "log" || ext == "txt" || ext == "m3u" || ext == "m3u8" || ext == "pls" || ext == "xspf")
      continue;
    found.push_back(it->path().string());
  }
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return found.front();
}

bool Expander::ExpandCueSheet(const CueSheet& sheet, const fs::path& folder, const std::string* onlyFile) {
  for (const CueFile& file : sheet.files) {
    if (file.tracks.empty()) continue;
    std::string path;
    if (onlyFile) {
      path = *onlyFile;
    } else {
      std::string shown;
      const std::optional<std::string> found = CueAudioFile(file.name, folder, shown);
      if (!found) {
        out_.leftOut.push_back({shown, std::strerror(ENOENT)});
        continue;
      }
      path = *found;
    }
    // The tracks' times are CD frames; the ranges are the file's own frames.
    std::string why;
    TMusicPtr music = OpenMusicFile(path, &why);
    if (!music) {
      out_.leftOut.push_back({path, why});
      continue;
    }
    const int32_t rate = music->GetSampleRate();
    const int64_t frames = music->GetLength(kUnitFrames);
    music.reset();
    for (size_t i = 0; i < file.tracks.size(); ++i) {
      const CueTrack& track = file.tracks[i];
      QueueEntry entry;
      entry.path = path;
      entry.title = !track.title.empty() ? track.title : "Track " + std::to_string(track.number);
      entry.performer = track.performer;
      entry.startFrame = CdFramesToFrames(track.startCdFrames, rate);
      entry.endFrame = i + 1 < file.tracks.size() ? CdFramesToFrames(file.tracks[i + 1].startCdFrames, rate) : -1;
      if (entry.endFrame >= frames) entry.endFrame = -1;  // the next track lies past the end
      if (entry.startFrame >= frames || entry.startFrame == entry.endFrame) {
        out_.leftOut.push_back({path, "track " + std::to_string(track.number) + " of its cue sheet lies beyond its end"});
        continue;
      }
      Add(std::move(entry));
    }
  }
  return true;
}

bool Expander::ExpandEmbeddedCue(const std::string& path) {
  const FlacCueSheet embedded = MusicFileCueSheet(path);
  if (embedded.sampleRateHz <= 0) return true;
  if (!embedded.cueSheetText.empty()) {
    CueSheet sheet;
    // Its one FILE line names the image it was made for: the tracks are this file's. A tag's
    // sheet that cannot be read, or names several files, gives way to the block.
    if (ReadCueSheet(PlaylistTextToUtf8(embedded.cueSheetText), sheet, nullptr) && sheet.files.size() == 1 &&
        sheet.files.front().tracks.size() >= 2) {
      return ExpandCueSheet(sheet, {}, &path);
    }
  }
  // One track or none is the file itself.
  if (embedded.tracks.size() < 2) return true;
  for (size_t i = 0; i < embedded.tracks.size(); ++i) {
    QueueEntry entry;
    entry.path = path;
    entry.title = "Track " + std::to_string(embedded.tracks[i].number);
    entry.performer = embedded.artist;
    entry.startFrame = embedded.tracks[i].startFrame;
    entry.endFrame = i + 1 < embedded.tracks.size() ? embedded.tracks[i + 1].startFrame : -1;
    if (entry.endFrame >= 0 && entry.endFrame <= entry.startFrame) continue;  // a block out of order
    Add(std::move(entry));
  }
  return true;
}

PlaylistExpansion Expander::Run(const std::string& path) {
  std::string head;
  if (!ReadRegularFile(path, kPlaylistHeadBytes, false, head, nullptr)) return out_;
  const PlaylistKind kind = PlaylistKindOf(head, path);
  if (kind != PlaylistKind::kNone) {
    out_.isList = true;
    out_.kind = kind;
    if (!ExpandList(path, kind, 0)) {
      out_.entries.clear();
      out_.leftOut.clear();
    }
    if (out_.entries.size() >= kMaxPlaylistEntries) out_.refused = "the playlist has too many entries";
    return out_;
  }
  if (IsFlacHead(head)) {
    ExpandEmbeddedCue(path);
    out_.isList = !out_.entries.empty();
  }
  return out_;
}

}  // namespace

PlaylistKind PlaylistKindOf(std::string_view head, const std::string& path) {
  const std::string text = PlaylistTextToUtf8(head.substr(0, kPlaylistHeadBytes));
  std::string_view lead = text;
  while (!lead.empty() && (lead.front() == ' ' || lead.front() == '\t' || lead.front() == '\r' || lead.front() == '\n'))
    lead.remove_prefix(1);
  const bool isText = LooksLikeText(head);
  const std::string ext = Extension(path);
  if (StartsWithNoCase(lead, "#EXTM3U")) return PlaylistKind::kM3u;
  if (StartsWithNoCase(lead, "[playlist]")) return PlaylistKind::kPls;
  if (isText && lead.substr(0, 1) == "<" && lead.find("<playlist") != std::string_view::npos &&
      (lead.find("xspf.org/ns/0") != std::string_view::npos || ext == "xspf"))
    return PlaylistKind::kXspf;
  if (isText && HasCueLines(lead)) return PlaylistKind::kCueSheet;
  if (!isText) return PlaylistKind::kNone;
  // Text without a mark of its kind: the name decides.
  if (ext == "m3u" || ext == "m3u8") return PlaylistKind::kM3u;
  if (ext == "pls" && Lower(std::string(lead)).find("[playlist]") != std::string::npos) return PlaylistKind::kPls;
  if (ext == "cue") return PlaylistKind::kCueSheet;
  return PlaylistKind::kNone;
}

const char* PlaylistKindName(PlaylistKind kind) {
  switch (kind) {
    case PlaylistKind::kM3u: return "M3U playlist";
    case PlaylistKind::kPls: return "PLS playlist";
    case PlaylistKind::kXspf: return "XSPF playlist";
    case PlaylistKind::kCueSheet: return "cue sheet";
    case PlaylistKind::kNone: break;
  }
  return "";
}

PlaylistExpansion ExpandPlaylist(const std::string& path) { return Expander().Run(path); }

bool IsListFile(const std::string& path) {
  std::string head;
  if (!ReadRegularFile(path, kPlaylistHeadBytes, false, head, nullptr)) return false;
  if (PlaylistKindOf(head, path) != PlaylistKind::kNone) return true;
  return IsFlacHead(head) && ExpandPlaylist(path).isList;
}

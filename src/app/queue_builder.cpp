/*
 * Expands what the user gave into queue entries. An Expander walks each input: folders go through
 * Folder (files in natural order, then subfolders, with a set of device and inode pairs to catch
 * loops), lists go through ExpandPlaylist, and each file goes through File. File checks the file
 * and appends it to the shared QueueFiles or to leftOut. The progress callback may drain that
 * QueueFiles after each file and stop the walk. The taken count lives in the Expander, so the
 * bound still holds after draining.
 */
#include "app/queue_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <system_error>

#include "app/playlist_reader.h"
#include "engine/frontend/music_file_probe.h"
#include "engine/frontend/music_file_tags.h"

namespace fs = std::filesystem;

namespace {

// A folder is known by its device and inode, so the same folder reached through a link compares
// equal. The ordering lets it be kept in a std::set.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FolderId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

class Expander {
 public:
  // `progress` (when given) is called after each file looked at; answering false stops the
  // expansion there.
  Expander(QueueFiles& out, bool check, std::function<bool()> progress = {})
      : out_(out), check_(check), progress_(std::move(progress)) {}

  // The one place an input becomes entries: a folder, a playlist or cue sheet (or a FLAC with a
  // cue sheet inside: its tracks), a file. False once stopped.
  bool Expand(const std::string& input) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) return Folder(input);
    PlaylistExpansion list = ExpandPlaylist(input);
    if (!list.isList) return File(EntryOf(input));
    // A list refused whole counts as one left-out input, and progress may still stop the walk
    // there.
    if (!list.refused.empty()) {
      out_.leftOut.push_back({input, list.refused});
      return Go();
    }
    out_.leftOut.insert(out_.leftOut.end(), list.leftOut.begin(), list.leftOut.end());
    for (QueueEntry& entry : list.entries)
      if (!File(std::move(entry))) return false;
    return true;
  }

 private:
  bool Go() { return !progress_ || progress_(); }

  bool File(QueueEntry entry) {
    if (taken_ >= kMaxQueueEntries) {
      ++out_.beyondBound;
      return Go();
    }
    const std::string& path = entry.path;
    std::string why;
    // Unchecked entries are only stat'ed, which follows links, so a link to a regular file is
    // taken. Anything else is left out, and so is a failed stat, with its errno text.
    if (!check_) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) {
        out_.leftOut.push_back({path, std::strerror(errno)});
      } else if (!S_ISREG(st.st_mode)) {
        out_.leftOut.push_back({path, "not a regular file"});
      } else {
        ++taken_;
        out_.entries.push_back(std::move(entry));
      }
    } else if (ProbeMusicFile(path, &why)) {
      // Only the first bytes were read: a file that fails to load is skipped when its turn comes.
      ++taken_;
      out_.entries.push_back(std::move(entry));
    } else {
      out_.leftOut.push_back({path, why});
    }
    return Go();
  }

  // The folder's files in natural order, then its subfolders, each in turn.
  bool Folder(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return true;
    if (!seen_.insert({st.st_dev, st.st_ino}).second) return true;  // reached again: a loop
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::error_code ec;
    // An error while listing ends the listing, but the names read so far are still queued. Links
    // are followed when deciding the kind, and kinds other than folder or regular file (FIFOs,
    // devices) are skipped.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::error_code kind;
      if (it->is_directory(kind)) {
        folders.push_back(name);
      } else if (it->is_regular_file(kind)) {
        files.push_back(name);
      }
    }
    std::sort(files.begin(), files.end(), NaturalLess);
    std::sort(folders.begin(), folders.end(), NaturalLess);
    for (const std::string& f : files)
      if (!File(EntryOf((folder / f).string()))) return false;
    for (const std::string& sub : folders)
      if (!Folder(folder / sub)) return false;
    return true;
  }

  QueueFiles& out_;
  bool check_;
  std::function<bool()> progress_;
  size_t taken_ = 0;  // entries taken so far (the caller may move them out of out_ meanwhile)
  // seen_ is shared by all inputs of one BuildQueue call, so a folder given twice, or reached
  // again, yields its files once.
  std::set<FolderId> seen_;
};

}  // namespace

// Example: "Track 02" against "track 10". "T" and "t" tie case-insensitively, and so do the
// letters after them. The digit runs "02" and "10" are stripped of leading zeros to "2" (length 1)
// and "10" (length 2), so a comes first.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (std::isdigit(ca) && std::isdigit(cb)) {
      // Compare the numbers by value: leading zeros aside, the longer run is the larger.
      size_t ei = i;
      size_t ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      size_t si = i;
      size_t sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      i = ei;
      j = ej;
      continue;
    }
    const int la = std::tolower(ca);
    const int lb = std::tolower(cb);
    if (la != lb) return la < lb;
    ++i;
    ++j;
  }
  // What remains decides next, with the shorter remainder first. On a full tie, such as "A1"
  // against "a01", plain byte order decides, so "A1" comes first.
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  return a < b;
}

QueueFiles BuildQueue(const std::vector<std::string>& inputs, bool check) {
  QueueFiles out;
  Expander expander(out, check);
  for (const std::string& input : inputs) expander.Expand(input);
  return out;
}

void BuildQueue(const std::vector<std::string>& inputs, QueueFiles& out, const std::function<bool()>& progress) {
  Expander expander(out, true, progress);
  for (const std::string& input : inputs)
    if (!expander.Expand(input)) return;
}

std::vector<std::string> ExpandFolders(const std::vector<std::string>& inputs, std::string* problem) {
  std::vector<std::string> out;
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (!fs::is_directory(input, ec)) {
      out.push_back(input);
      continue;
    }
    // The folder's files are checked with ProbeMusicFile, so they are what the window would queue.
    // One folder without any playable file ends the whole expansion with an empty answer.
    const QueueFiles folder = BuildQueue({input});
    if (folder.entries.empty()) {
      if (problem) *problem = "cannot open " + input + ": no playable file in it";
      return {};
    }
    for (const QueueEntry& e : folder.entries) out.push_back(e.path);
  }
  return out;
}

std::vector<QueueEntry> ExpandListEntries(const std::vector<std::string>& inputs,
                                          std::vector<TrackChain::Skipped>& leftOut) {
  std::vector<QueueEntry> entries;
  for (const std::string& input : inputs) {
    PlaylistExpansion list = ExpandPlaylist(input);
    if (!list.isList) {
      QueueEntry entry;
      entry.path = input;
      entries.push_back(std::move(entry));
    } else if (!list.refused.empty()) {
      leftOut.push_back({input, list.refused});
    } else {
      leftOut.insert(leftOut.end(), list.leftOut.begin(), list.leftOut.end());
      entries.insert(entries.end(), std::make_move_iterator(list.entries.begin()),
                     std::make_move_iterator(list.entries.end()));
    }
  }
  return entries;
}

std::vector<std::string> ExpandListInputs(const std::vector<std::string>& inputs,
                                          std::vector<TrackChain::Skipped>& leftOut) {
  std::vector<std::string> files;
  // The queue holds file names: a cue sheet's tracks of one file play as that file, once.
  std::string last;
  for (const QueueEntry& entry : ExpandListEntries(inputs, leftOut)) {
    // Only consecutive range entries of the same file collapse. A plain entry is always kept, so a
    // file listed twice plainly plays twice.
    if (!entry.IsRange() || entry.path != last) files.push_back(entry.path);
    last = entry.path;
  }
  return files;
}


std::string NowPlayingLine(size_t number, size_t count, const std::string& path) {
  // With a title and an artist the name is "Artist – Title". With a title only it is just the
  // title. With no title it is the file name, even when an artist is known.
  const MusicTags tags = MusicFileTags(path);
  std::string name = tags.title.empty() ? fs::path(path).filename().string() : tags.title;
  if (!tags.title.empty() && !tags.artist.empty()) name = tags.artist + " \u2013 " + tags.title;
  // Appended piecewise: GCC 12 at -O2 takes "[" + a temporary for an overlapping copy (-Wrestrict).
  std::string line = "[";
  line += std::to_string(number);
  line += '/';
  line += std::to_string(count);
  line += "] ";
  line += name;
  return line;
}

std::string LeftOutMessage(const std::vector<TrackChain::Skipped>& leftOut, size_t beyondBound) {
  // The bound message leads, and the left-out message (made without the bound) follows after a
  // semicolon, e.g. "Queue limited to 100000 files; 3 more left out; 1 file left out: ...".
  if (beyondBound > 0) {
    std::string bound = "Queue limited to " + std::to_string(kMaxQueueEntries) + " files; " +
                        std::to_string(beyondBound) + " more left out";
    if (!leftOut.empty()) bound += "; " + LeftOutMessage(leftOut, 0);
    return bound;
  }
  if (leftOut.empty()) return "";
  const TrackChain::Skipped& first = leftOut.front();
  std::string reason = "\"";  // appended piecewise: "text" + a temporary trips GCC 12's -Wrestrict
  reason += fs::path(first.path).filename().string();
  reason += "\": ";
  reason += first.why;
  if (leftOut.size() == 1) return "1 file left out: " + reason;
  return std::to_string(leftOut.size()) + " files left out: " + reason;
}

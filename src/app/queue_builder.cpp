#include "app/queue_builder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "app/open_music_file.h"
#include "app/playlist_reader.h"

namespace fs = std::filesystem;

namespace {

// Appends a folder's regular files, in natural order, to `out`, and gives its subfolders in
// that order too (when asked for); hidden entries are skipped.
void ListFolder(const fs::path& folder, std::vector<std::string>& out, std::vector<std::string>* folders) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind;
    if (it->is_directory(kind)) {
      if (folders) folders->push_back(it->path().string());
    } else if (it->is_regular_file(kind)) {
      files.push_back(it->path().string());
    }
  }
  const auto byName = [](const std::string& a, const std::string& b) {
    return NaturalLess(fs::path(a).filename().string(), fs::path(b).filename().string());
  };
  std::sort(files.begin(), files.end(), byName);
  out.insert(out.end(), files.begin(), files.end());
  if (folders) std::sort(folders->begin(), folders->end(), byName);
}

void AddFile(const std::string& path, QueueFiles& out) {
  std::string why;
  if (OpenMusicFile(path, &why)) {
    out.files.push_back(path);
  } else {
    out.leftOut.push_back({path, why});
  }
}

}  // namespace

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
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  return a < b;
}

QueueFiles BuildQueue(const std::vector<std::string>& inputs) {
  QueueFiles out;
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
      std::vector<std::string> files;
      std::vector<std::string> folders;
      ListFolder(input, files, &folders);
      for (const std::string& sub : folders) ListFolder(sub, files, nullptr);
      for (const std::string& file : files) AddFile(file, out);
    } else {
      for (const std::string& file : ExpandListInputs({input}, out.leftOut)) AddFile(file, out);
    }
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
    if (!entry.IsRange() || entry.path != last) files.push_back(entry.path);
    last = entry.path;
  }
  return files;
}

std::string LeftOutMessage(const std::vector<TrackChain::Skipped>& leftOut) {
  if (leftOut.empty()) return "";
  const TrackChain::Skipped& first = leftOut.front();
  std::string reason = "\"";  // appended piecewise: "text" + a temporary trips GCC 12's -Wrestrict
  reason += fs::path(first.path).filename().string();
  reason += "\": ";
  reason += first.why;
  if (leftOut.size() == 1) return "1 file left out: " + reason;
  return std::to_string(leftOut.size()) + " files left out: " + reason;
}

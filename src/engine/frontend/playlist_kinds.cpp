/*
 * Holds the fixed table of playlist and cue sheet kinds. From it come the joined extension list,
 * the MIME list without repeats, and the dialog filter that adds these kinds to the music filter.
 */
#include "engine/frontend/playlist_kinds.h"

#include <algorithm>

namespace {

const MvPlaylistKind kKinds[] = {
    {.name = "M3U playlist", .extensions = "m3u,m3u8", .mimeTypes = "audio/x-mpegurl;audio/mpegurl"},
    {.name = "PLS playlist", .extensions = "pls", .mimeTypes = "audio/x-scpls"},
    {.name = "XSPF playlist", .extensions = "xspf", .mimeTypes = "application/xspf+xml"},
    {.name = "Cue sheet", .extensions = "cue", .mimeTypes = "application/x-cue"},
};

constexpr const char kAllSupported[] = "All supported:";
constexpr const char kAllFiles[] = "All Files:*";

}  // namespace

std::span<const MvPlaylistKind> MvPlaylistKinds() { return kKinds; }

std::string MvPlaylistExtensions() {
  std::string list;
  for (const MvPlaylistKind& kind : kKinds) {
    if (!list.empty()) list += ',';
    list += kind.extensions;
  }
  return list;
}

std::vector<std::string> MvPlaylistMimeTypes() {
  std::vector<std::string> types;
  for (const MvPlaylistKind& kind : kKinds) {
    std::string rest = kind.mimeTypes;
    // Splits on ';', skipping empty pieces and types already taken, so a type two kinds share
    // appears once, where it first occurs.
    while (!rest.empty()) {
      const size_t semi = rest.find(';');
      const std::string type = rest.substr(0, semi);
      if (!type.empty() && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
      rest = semi == std::string::npos ? "" : rest.substr(semi + 1);
    }
  }
  return types;
}

std::string WithPlaylistFilter(const std::string& musicFilter) {
  std::string filter = musicFilter;
  const std::string extensions = MvPlaylistExtensions();
  // "All supported:,flac,...;" gains the list kinds at the end of its group.
  if (filter.rfind(kAllSupported, 0) == 0) {
    // The group ends at the first ';', or at the end when there is none: "All
    // supported:,flac;FLAC:flac" becomes "All supported:,flac,m3u,m3u8,pls,xspf,cue;FLAC:flac".
    const size_t groupEnd = filter.find(';');
    filter.insert(groupEnd == std::string::npos ? filter.size() : groupEnd, "," + extensions);
  }
  const std::string group = "Playlists:" + extensions;
  const size_t allFiles = filter.rfind(kAllFiles);
  // Only an "All Files:*" that ends the string counts (sizeof includes the terminator, hence the
  // -1); otherwise the Playlists group goes last.
  if (allFiles != std::string::npos && allFiles + sizeof(kAllFiles) - 1 == filter.size()) {
    filter.insert(allFiles, group + ";");
  } else {
    filter += (filter.empty() ? "" : ";") + group;
  }
  return filter;
}

#include "app/m3u_reader.h"

#include "app/playlist_text.h"

namespace {

// The display text of an #EXTINF line: after the first comma that is not inside the quotes of
// an attribute (`#EXTINF:-1 tvg-name="a,b",Title`).
std::string_view ExtInfText(std::string_view info) {
  bool quoted = false;
  for (size_t i = 0; i < info.size(); ++i) {
    if (info[i] == '"') quoted = !quoted;
    if (info[i] == ',' && !quoted) return TrimBlanks(info.substr(i + 1));
  }
  return {};
}

}  // namespace

std::vector<PlaylistItem> ReadM3u(std::string_view text) {
  std::vector<PlaylistItem> items;
  PlaylistItem pending;  // what the last #EXTINF said, for the next entry
  for (const std::string& raw : SplitLines(text)) {
    const std::string_view line = TrimBlanks(raw);
    if (line.empty()) continue;
    if (line.front() == '#') {
      if (StartsWithNoCase(line, "#EXTINF:")) {
        pending = {};
        const std::string_view shown = ExtInfText(line.substr(8));
        // "Artist - Title" is the common form; without the separator it is all title.
        const size_t dash = shown.find(" - ");
        if (dash == std::string_view::npos) {
          pending.title = shown;
        } else {
          pending.performer = TrimBlanks(shown.substr(0, dash));
          pending.title = TrimBlanks(shown.substr(dash + 3));
        }
      }
      continue;
    }
    pending.location = line;
    items.push_back(std::move(pending));
    pending = {};
  }
  return items;
}

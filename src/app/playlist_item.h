// One entry of a playlist as its file writes it, before its name is resolved against the
// playlist's folder: a path (relative or absolute) or a URL, and what the list says of it.
#pragma once

#include <string>

struct PlaylistItem {
  std::string location;   // as written (UTF-8): a path, a file URL, or another URL
  std::string title;      // "" when the list names none
  std::string performer;  // "" when the list names none
  bool isUri = false;     // location is a URI reference (XSPF): a relative one is %-escaped too
};

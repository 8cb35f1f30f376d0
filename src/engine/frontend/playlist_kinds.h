// The list kinds the player reads besides music files: playlists and cue sheets. They are no
// rows of the format table (no loader decodes them: the application expands them into the
// files they name), but the file dialog's filter, the window's MIME types on the session bus
// and the installed desktop entry list them beside the table's kinds.
#pragma once

#include <span>
#include <string>
#include <vector>

struct MvPlaylistKind {
  const char* name;        // what a user calls it
  const char* extensions;  // lower case, without dots, comma separated
  const char* mimeTypes;   // semicolon separated
};

std::span<const MvPlaylistKind> MvPlaylistKinds();
// Every list kind's extensions, comma separated: "m3u,m3u8,pls,xspf,cue".
std::string MvPlaylistExtensions();
// Every list kind's MIME types, each once, in order.
std::vector<std::string> MvPlaylistMimeTypes();
// The file dialog's filter with the list kinds: their extensions join the "All supported"
// group and a "Playlists" group comes before "All Files". `musicFilter` is
// MusicFileFilter(...)'s result.
std::string WithPlaylistFilter(const std::string& musicFilter);

// XSPF playlists: XML with <playlist><trackList><track> elements, each naming its file in
// <location> (a URI: a file URL or a reference relative to the playlist) with <title> and
// <creator>. Read by a small XML reader of our own: elements, attributes, text, CDATA, comments,
// processing instructions, the predefined and numeric character references; a DOCTYPE is
// skipped and its entities are never expanded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/playlist_item.h"

// The tracks of an XSPF text (UTF-8), in order: the first <location> of each track that has
// one. False, and *why set, when the text is not well-formed enough to read or is no XSPF
// playlist.
bool ReadXspf(std::string_view text, std::vector<PlaylistItem>& items, std::string* why);

// M3U and M3U8 playlists: one file name or URL a line; "#EXTINF:seconds,Artist - Title" names
// the line after it; every other line beginning with "#" is a comment or a directive this
// player does not use.
#pragma once

#include <string_view>
#include <vector>

#include "app/playlist_item.h"

// The entries of an M3U text (already UTF-8, see PlaylistTextToUtf8), in order.
std::vector<PlaylistItem> ReadM3u(std::string_view text);

// PLS playlists: an INI-like "[playlist]" section with FileN=, TitleN= and LengthN= keys (N
// from 1) and NumberOfEntries=. Keys are matched without regard to case; entries come in the
// order of N.
#pragma once

#include <string_view>
#include <vector>

#include "app/playlist_item.h"

// The entries of a PLS text (UTF-8). Writers often get NumberOfEntries wrong, so every FileN
// counts whatever it says; a TitleN without its FileN is dropped.
std::vector<PlaylistItem> ReadPls(std::string_view text);

// The front end's way to ask what a music file says about itself (title, artist, album),
// for display; see engine/decoders/music_tags.h. Any thread.
#pragma once

#include <string>

#include "engine/decoders/music_tags.h"

MusicTags MusicFileTags(const std::string& path);

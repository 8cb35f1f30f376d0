#include "engine/frontend/music_file_tags.h"

MusicTags MusicFileTags(const std::string& path) { return ReadMusicTags(path); }

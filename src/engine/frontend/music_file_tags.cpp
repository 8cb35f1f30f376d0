#include "engine/frontend/music_file_tags.h"

#include <sys/stat.h>

#include "engine/frontend/mv_loader.h"

MusicTags MusicFileTags(const std::string& path) {
  // Only regular files are opened from outside names (a FIFO would wait for a writer).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const TMusicPtr music = LoadMusic(path);
  return music ? music->Tags() : MusicTags{};
}

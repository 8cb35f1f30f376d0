#include "app/open_music_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "engine/frontend/mv_loader.h"

TMusicPtr OpenMusicFile(const std::string& path, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return nullptr;
  }
  TMusicPtr music = LoadMusic(path, &why);
  if (!music || !music->Music) {
    if (why.empty()) why = MvLoader::NotRecognised();
    return nullptr;
  }
  why.clear();
  return music;
}

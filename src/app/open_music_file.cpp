/*
 * Stats the path, refuses anything but a regular file, then loads it, reducing every failure to
 * one reason.
 */
#include "app/open_music_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "engine/frontend/mv_loader.h"

TMusicPtr OpenMusicFile(const std::string& path, std::string* why) {
  std::string reason;
  struct stat st {};
  TMusicPtr music;
  if (::stat(path.c_str(), &st) != 0) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
  } else {
    music = LoadMusic(path, &reason);
    // A loaded result without Music counts as failure; an empty reason then gets the loader's
    // generic wording.
    if (music && !music->Music) music = nullptr;
    if (!music && reason.empty()) reason = MvLoader::NotRecognised();
  }
  if (why) *why = music ? "" : reason;
  return music;
}

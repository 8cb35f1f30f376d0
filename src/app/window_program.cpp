#include "app/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kWindowProgram[] = "mvplayer-window";

// The folder of this executable, from the kernel's link (argv[0] may be a bare name found on
// PATH); empty when it cannot be read.
std::string ExecutableFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string folder(path, static_cast<size_t>(n));
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

}  // namespace

int ExecWindowProgram(char** argv) {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "mvplayer: cannot start the window: this program's own path is unknown: %s\n",
                 std::strerror(errno));
    return 2;
  }
  // A build tree keeps both programs in one folder; an install puts the window under libexec
  // (MV_WINDOW_FOLDER: that folder, relative to the installed mvplayer's).
  const std::string candidates[] = {folder + "/" + kWindowProgram,
                                    folder + "/" + MV_WINDOW_FOLDER + "/" + kWindowProgram};
  const std::string* chosen = &candidates[1];
  for (const std::string& c : candidates)
    if (access(c.c_str(), X_OK) == 0) {
      chosen = &c;
      break;
    }
  execv(chosen->c_str(), argv);  // argv[0] stays "mvplayer": the window's usage texts name it
  std::fprintf(stderr, "mvplayer: cannot start the window: %s: %s\n", chosen->c_str(), std::strerror(errno));
  return 2;
}

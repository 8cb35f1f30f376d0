// mvplayer --info FILE: what the loader registry makes of a file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "commands.h"
#include "mv_loader.h"

int RunInfo(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fputs("usage: mvplayer --info FILE\n", stderr);
    return 2;
  }
  const std::string& path = args[0];
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "mvplayer: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
  }
  if (!S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "mvplayer: cannot open %s: not a regular file\n", path.c_str());
    return 2;
  }
  TMusicPtr music = LoadMusic(path);
  if (!music) {
    std::fprintf(stderr, "mvplayer: cannot open %s: no loader accepts this file\n", path.c_str());
    return 2;
  }
  std::printf("format:      %s\n", music->FormatName.c_str());
  std::printf("sample rate: %d Hz\n", music->GetSampleRate());
  std::printf("channels:    %d\n", music->GetChannels());
  std::printf("bits:        %d\n", music->GetBits());
  std::printf("length:      %lld frames\n", static_cast<long long>(music->GetLength(kUnitFrames)));
  std::printf("duration:    %lld ms\n", static_cast<long long>(music->GetLength(kUnitMilliseconds)));
  std::printf("seekable:    %s\n", music->IsSeekable() ? "yes" : "no");
  return 0;
}

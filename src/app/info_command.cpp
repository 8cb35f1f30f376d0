// mvplayer --info FILE: what the loader registry makes of a file.
#include <cstdio>

#include "app/commands.h"
#include "app/open_music_file.h"

int RunInfo(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    std::fprintf(stderr, "mvplayer: --info takes one FILE: '%s' is one too many\n", args[1].c_str());
    return 2;
  }
  if (args.empty() || (args[0].size() > 1 && args[0][0] == '-')) {
    std::fputs("mvplayer: usage: mvplayer --info FILE\n", stderr);
    return 2;
  }
  const std::string& path = args[0];
  std::string why;
  TMusicPtr music = OpenMusicFile(path, why);
  if (!music) {
    std::fprintf(stderr, "mvplayer: cannot open %s: %s\n", path.c_str(), why.c_str());
    return 2;
  }
  std::printf("format:      %s\n", music->FormatName.c_str());
  if (*music->DecoderName()) std::printf("decoder:     %s\n", music->DecoderName());
  std::printf("sample rate: %d Hz\n", music->GetSampleRate());
  std::printf("channels:    %d\n", music->GetChannels());
  std::printf("bits:        %d\n", music->GetBits());
  std::printf("length:      %lld frames\n", static_cast<long long>(music->GetLength(kUnitFrames)));
  std::printf("duration:    %lld ms\n", static_cast<long long>(music->GetLength(kUnitMilliseconds)));
  std::printf("seekable:    %s\n", music->IsSeekable() ? "yes" : "no");
  return 0;
}

#include "app/commands.h"

#include <cstdio>
#include <cstring>

#include "engine/frontend/engine_init.h"
#if MV_HAVE_WINDOW
#include "app/player.h"
#endif

namespace {

// Every usage text of the program begins "mvplayer: usage: ".
const char kUsage[] =
    "mvplayer: usage: mvplayer --info FILE\n"
    "                 mvplayer --render OUT.wav [--seconds S] [--loop] [--rate R] [--volume V] [--pan P] [--verbose] FILE\n"
    "                 mvplayer --play FILE [--loop] [--volume V] [--pan P] [--rate R] [--verbose]\n"
    "                 mvplayer -h | --help | --version\n"
    "                 mvplayer [--new-window] [--] [FILE]\n"
    "                     the player window; FILE plays at once. While a window runs, FILE goes\n"
    "                     to that window (without FILE it comes to the front) unless --new-window\n"
    "                     is given\n";

bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

Launch ChooseLaunch(const std::vector<std::string>& args) {
  Launch l;
  size_t first = 0;
  if (!args.empty() && args[0] == "--new-window") {
    l.newWindow = true;
    first = 1;
  }
  if (args.size() <= first) return l;
  const std::string& arg = args[first];
  if (arg == "--") {
    if (args.size() > first + 1) l.startFile = args[first + 1];
    return l;
  }
  if (IsOption(arg)) {
    l.commandMode = true;  // a mode, or an option that is refused
    return l;
  }
  l.startFile = arg;  // further arguments are ignored
  return l;
}

int RunMvPlayer(int argc, char** argv) {
  const Launch launch = ChooseLaunch(std::vector<std::string>(argv + 1, argv + argc));
  if (launch.commandMode) return RunCommandLine(argc, argv);
#if MV_HAVE_WINDOW
  RunPlayer(launch.startFile, launch.newWindow);
#else
  std::fputs("mvplayer: built without the window (MV_BUILD_GUI=OFF); see mvplayer --help\n", stderr);
  return 2;
#endif
}

int RunCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string mode = args.front();
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (mode == "--help" || mode == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (mode == "--version") {
    if (!rest.empty()) {
      std::fprintf(stderr, "mvplayer: --version takes no arguments: '%s' is one too many\n", rest[0].c_str());
      return 2;
    }
    std::printf("mvplayer %s\n", MV_VERSION);
    return 0;
  }
  if (mode == "--new-window") {
    std::fprintf(stderr, "mvplayer: --new-window takes [--] [FILE]: unknown option '%s'\n",
                 rest.empty() ? "" : rest[0].c_str());
    return 2;
  }
  // --play initialises the whole engine itself; the other modes only decode.
  if (mode == "--play") return RunPlay(rest);
  MvDecodingInit();
  if (mode == "--info") return RunInfo(rest);
  if (mode == "--render") return RunRender(rest);
  std::fprintf(stderr, "mvplayer: unknown option '%s' (mvplayer --help lists them)\n", mode.c_str());
  return 2;
}

/*
 * Splits mvplayer's arguments between the player window and the command-line modes, and runs the
 * modes. RunMvPlayer passes the arguments to ChooseLaunch. If that finds an option, RunCommandLine
 * gets the whole argv and matches the mode. Otherwise argv goes to ExecWindowProgram; without
 * window support the program exits with 2 instead. The help text is built from the usage text and
 * the format table.
 */
#include "app/commands.h"

#include <cstdio>
#include <cstring>

#include "engine/frontend/engine_init.h"
#include "engine/frontend/format_table.h"
#include "app/window_program.h"

namespace {

// Every usage text of the program begins "mvplayer: usage: ".
const char kUsage[] =
    "mvplayer: usage: mvplayer --info FILE\n"
    "                 mvplayer --info --verify FILE   (decodes it whole against the MD5 it stores)\n"
    "                 mvplayer --render OUT.wav [--seconds S] [--loop] [--rate R] [--volume V] [--pan P] [--resampler soxr|cosine] [--native-rate] [--verbose] FILE...\n"
    "                 mvplayer --play FILE... [--loop] [--volume V] [--pan P] [--rate R] [--resampler soxr|cosine] [--verbose]\n"
    "                     (--render and --play also take --replaygain off|track|album)\n"
    "                 mvplayer -h | --help | --version\n"
    "                 mvplayer [--new-window] [--enqueue] [--] [FILE|FOLDER]...\n"
    "                     the player window; the files play at once, in order, gapless. While a\n"
    "                     window runs, they replace its queue (--enqueue: are added to it; without\n"
    "                     FILE it comes to the front) unless --new-window is given\n";

// A lone "-" is not an option, so it stays a file name.
bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// The format table's kinds, in the order content is tried: name, decoder and extensions, the
// extensions wrapped below the name.
std::string FileTypesHelp() {
  std::string text = "file types, tried in this order (the content decides, not the name):\n";
  // Each line is wrapped before it passes 96 characters, and every line starts with a three-blank
  // indent.
  const size_t kWidth = 96;
  for (size_t i = 0; i < MvFormatTable().size(); ++i) {
    const MvFormatKind& kind = MvFormatTable()[i];
    text += std::string("  ") + kind.name + " (" + kind.decoder + "):";
    std::string line = "   ";
    // The trailing comma lets the loop treat the last extension like the others: "a,b" becomes
    // "a,b," and yields a, then b.
    const std::string extensions = MvFormatExtensions(i) + ",";
    for (size_t at = 0, comma; (comma = extensions.find(',', at)) != std::string::npos; at = comma + 1) {
      const std::string ext = extensions.substr(at, comma - at);
      // The +1 counts the blank placed before the extension.
      if (line.size() + ext.size() + 1 > kWidth) {
        text += "\n" + line;
        line = "   ";
      }
      line += " " + ext;
    }
    text += "\n" + line + "\n";
  }
  return text;
}

}  // namespace

Launch ChooseLaunch(const std::vector<std::string>& args) {
  Launch l;
  size_t first = 0;
  // --new-window counts only as the first argument, and --enqueue only first or right after it;
  // anywhere else they are handled like any other argument below.
  if (!args.empty() && args[0] == "--new-window") {
    l.newWindow = true;
    first = 1;
  }
  if (args.size() > first && args[first] == "--enqueue") {
    l.enqueue = true;
    ++first;
  }
  // With nothing left, the window opens with no files and no start file, keeping any flags already
  // set.
  if (args.size() <= first) return l;
  const std::string& arg = args[first];
  // After "--", every argument is a file, even one that begins with "-"; "--" alone gives an empty
  // list and no start file.
  if (arg == "--") {
    l.files.assign(args.begin() + static_cast<std::ptrdiff_t>(first) + 1, args.end());
  } else if (IsOption(arg)) {
    l.commandMode = true;  // a mode, or an option that is refused (also after --new-window)
    return l;
  } else {
    l.files.assign(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
  }
  if (!l.files.empty()) l.startFile = l.files.front();
  return l;
}

int RunMvPlayer(int argc, char** argv) {
  // argv[0], the program name, is left out.
  const Launch launch = ChooseLaunch(std::vector<std::string>(argv + 1, argv + argc));
  // The mode handler gets the full argv, including a leading --new-window, so it can refuse that
  // with its own message.
  if (launch.commandMode) return RunCommandLine(argc, argv);
#if MV_HAVE_WINDOW
  return ExecWindowProgram(argv);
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
    std::printf("%s%s", kUsage, FileTypesHelp().c_str());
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
  // Reached only when an option follows --new-window or --enqueue, and the first argument other
  // than --enqueue is reported: for "--new-window --enqueue -x", '-x' is reported.
  if (mode == "--new-window" || mode == "--enqueue") {
    std::string bad;
    for (const std::string& arg : rest)
      if (arg != "--enqueue") {
        bad = arg;
        break;
      }
    std::fprintf(stderr, "mvplayer: %s takes [--enqueue] [--] [FILE]...: unknown option '%s'\n", mode.c_str(),
                 bad.c_str());
    return 2;
  }
  // --play initialises the whole engine itself; the other modes only decode.
  if (mode == "--play") return RunPlay(rest);
  // Runs before --info and --render read any file; an unknown mode also passes through here before
  // it is refused.
  MvDecodingInit();
  if (mode == "--info") return RunInfo(rest);
  if (mode == "--render") return RunRender(rest);
  std::fprintf(stderr, "mvplayer: unknown option '%s' (mvplayer --help lists them)\n", mode.c_str());
  return 2;
}

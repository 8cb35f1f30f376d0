// The command line, from outside: each set of arguments gives its exit code and the one line
// the program prints (help's first line, or the one line saying what is wrong). Nothing here
// opens a window: the child runs without a display, so a start of the window would show as
// its "no display" line and exit code 1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/t_app.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(CommandLine, ArgumentsGiveTheirExitCodeAndOneLine) {
  TempDir dir;
  const std::string wav = dir.File("in.wav");
  ASSERT_TRUE(WriteFile(wav, MakeWav(WavLayout{}, Pcm16(std::vector<int16_t>(200, 0)))));
  const std::string out = dir.File("out.wav");
  const std::string help = "mvplayer: usage: mvplayer --info FILE";
  const std::string playUsage =
      "mvplayer: usage: mvplayer --play FILE... [--loop] [--volume V] [--pan P] [--rate R] [--resampler soxr|cosine] "
      "[--replaygain off|track|album] [--verbose]";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string line;  // stdout's first line for code 0, else the one line on stderr
  } cases[] = {
      {{"-h"}, 0, help},
      {{"--help"}, 0, help},
      {{"-x"}, 2, "mvplayer: unknown option '-x' (mvplayer --help lists them)"},
      {{"--bogus", wav}, 2, "mvplayer: unknown option '--bogus' (mvplayer --help lists them)"},
      {{"--new-window", "-h"}, 2, "mvplayer: --new-window takes [--enqueue] [--] [FILE]...: unknown option '-h'"},
      {{"--version", "extra"}, 2, "mvplayer: --version takes no arguments: 'extra' is one too many"},
      {{"--info"}, 2, "mvplayer: usage: mvplayer --info FILE"},
      {{"--info", wav, "extra"}, 2, "mvplayer: --info takes one FILE: 'extra' is one too many"},
      {{"--play"}, 2, playUsage},
      {{"--play", wav, "extra"}, 2, "mvplayer: cannot open extra: No such file or directory"},  // all checked first
      {{"--play", wav, "--pan", "2"}, 2, "mvplayer: --pan '2': must be from -1 to 1"},
      {{"--play", wav, "--pan", "-1.5"}, 2, "mvplayer: --pan '-1.5': must be from -1 to 1"},
      {{"--play", wav, "--volume", "-1"}, 2, "mvplayer: --volume '-1': must be from 0 to 1000000"},
      {{"--play", wav, "--rate", "fast"}, 2, "mvplayer: --rate 'fast': not a number"},
      {{"--play", wav, "--rate"}, 2, "mvplayer: --rate needs a value"},
      {{"--play", wav, "-v"}, 2, "mvplayer: unknown option for --play: '-v'"},
      {{"--render", out, "--pan", "3", wav}, 2, "mvplayer: --pan '3': must be from -1 to 1"},
      {{"--render", out, "--volume", "-0.5", wav}, 2, "mvplayer: --volume '-0.5': must be 0 or more"},
      {{"--render", out, "--rate", "1.5x", wav}, 2, "mvplayer: --rate '1.5x': not a number"},
      {{"--render", out, wav, "extra"}, 2, "mvplayer: cannot open extra: No such file or directory"},
  };
  const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"};
  for (const auto& c : cases) {
    std::vector<std::string> argv = {MV_PLAYER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ChildResult r = RunChild(argv, noDisplay);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    if (c.code == 0) {
      EXPECT_EQ(FirstLine(r.out), c.line);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, c.line + "\n");
      EXPECT_EQ(r.out, "");
    }
  }
  // Every usage text has the one prefix.
  const ChildResult h = RunChild({MV_PLAYER, "--help"}, noDisplay);
  EXPECT_EQ(h.out.find("usage:"), h.out.find("mvplayer: usage:") + 10);
  EXPECT_EQ(h.out.find("usage:", h.out.find("usage:") + 1), std::string::npos);
}

// One version: what --version says is what the window's title shows (and the man page and the
// package take theirs from where --version does).
TEST(CommandLine, VersionIsTheOneTheTitleShows) {
  const std::string title = kAppTitle;
  const std::string prefix = "MV Player V";
  ASSERT_EQ(title.rfind(prefix, 0), 0u);
  const ChildResult r = RunChild({MV_PLAYER, "--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "mvplayer " + title.substr(prefix.size()) + "\n");
}

// The command-line modes start without Qt's GUI libraries: the dynamic loader's own account of
// what it loads (LD_DEBUG=libs, on stderr) names none of them, while it names the C library, and
// a window launch (which ends at once without a display) names them.
TEST(CommandLine, ModesLoadNoGuiLibraries) {
  TempDir dir;
  const std::string wav = dir.File("in.wav");
  ASSERT_TRUE(WriteFile(wav, MakeWav(WavLayout{}, Pcm16(std::vector<int16_t>(200, 0)))));
  const std::vector<std::string> env = {"LD_DEBUG=libs", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                        "XDG_SESSION_TYPE"};
  const std::vector<std::string> modes[] = {{"--version"},
                                            {"--help"},
                                            {"--info", wav},
                                            {"--render", dir.File("out.wav"), wav},
                                            {"--play", dir.File("missing.wav")},
                                            {"--bogus"}};
  for (const auto& args : modes) {
    std::vector<std::string> argv = {MV_PLAYER};
    argv.insert(argv.end(), args.begin(), args.end());
    SCOPED_TRACE(args.front());
    const ChildResult r = RunChild(argv, env);
    EXPECT_NE(r.err.find("libc.so.6"), std::string::npos) << "the loader's account is missing";
    for (const char* gui : {"libQt6Widgets", "libQt6Gui", "libQt6DBus"}) EXPECT_EQ(r.err.find(gui), std::string::npos) << gui;
  }
  const ChildResult window = RunChild({MV_PLAYER}, env);
  EXPECT_NE(window.exitCode, 0);
  EXPECT_NE(window.err.find("libQt6Widgets"), std::string::npos) << "the window program is not what ran";
}

// mvplayer without its window program: a window launch says so in one line and fails; the
// command-line modes work as ever.
TEST(CommandLine, WindowProgramMissingIsOneLine) {
  TempDir dir;
  const std::string alone = dir.File("mvplayer");
  std::filesystem::copy_file(MV_PLAYER, alone);
  ASSERT_EQ(chmod(alone.c_str(), 0755), 0);
  const ChildResult r = RunChild({alone, "some.mod"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.rfind("mvplayer: cannot start the window: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("/mvplayer-window: No such file or directory\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(RunChild({alone, "--version"}).exitCode, 0);
}

}  // namespace

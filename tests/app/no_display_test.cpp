// The window without a display: one line that says what to do, exit code 1, no abort and none
// of Qt's own lines, whichever way the display is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"

TEST(NoDisplay, WindowModeSaysSoInOneLineAndExitsOne) {
  const std::string line =
      "mvplayer: cannot open a window: no display (set DISPLAY or WAYLAND_DISPLAY, or use --play/--render)\n";
  // Bare names are removed from the environment (this test binary itself runs offscreen).
  const std::vector<std::string> none = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"};
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
  } cases[] = {
      {"no display at all", {}, none},
      {"a file to play", {"song.wav"}, none},
      {"a file after --", {"--", "--odd.wav"}, none},
      {"an X display nobody serves", {}, {"DISPLAY=:4711", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}},
      {"a Wayland display nobody serves",
       {},
       {"DISPLAY", "WAYLAND_DISPLAY=mvplayer-no-compositor", "QT_QPA_PLATFORM=wayland", "XDG_SESSION_TYPE=wayland"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {MV_PLAYER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ChildResult r = RunChild(argv, c.env);
    EXPECT_EQ(r.signal, 0) << "no abort";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(r.out, "");
  }
}

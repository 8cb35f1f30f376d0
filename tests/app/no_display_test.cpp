// The window without a display: one line that says what to do, exit code 1, no abort and none
// of Qt's own lines, whichever way the display is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"

TEST(NoDisplay, WindowModeSaysSoInOneLineAndExitsOne) {
  const std::string line =
      "mvplayer: cannot open a window: no display (set DISPLAY or WAYLAND_DISPLAY, or use --play/--render)\n";
  // Bare names are removed from the environment (this test binary itself runs offscreen). Each
  // case names every variable the outcome could depend on, so the caller's shell plays no part.
  const std::vector<std::string> none = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                                         "XDG_RUNTIME_DIR"};
  const auto wayland = [](const char* runtime_dir) {
    std::vector<std::string> env = {"DISPLAY", "WAYLAND_DISPLAY=mvplayer-no-compositor", "QT_QPA_PLATFORM=wayland",
                                    "XDG_SESSION_TYPE=wayland"};
    env.push_back(runtime_dir ? std::string("XDG_RUNTIME_DIR=") + runtime_dir : std::string("XDG_RUNTIME_DIR"));
    return env;
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
  } cases[] = {
      {"no display at all", {}, none},
      {"a file to play", {"song.wav"}, none},
      {"a file after --", {"--", "--odd.wav"}, none},
      {"an X display nobody serves",
       {},
       {"DISPLAY=:4711", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR=/tmp"}},
      {"a Wayland display nobody serves", {}, wayland("/tmp")},
      {"a Wayland display, no runtime folder", {}, wayland(nullptr)},
      {"a Wayland display, an empty runtime folder name", {}, wayland("")},
      {"a Wayland display, a runtime folder that does not exist", {}, wayland("/nonexistent/mvplayer-runtime")},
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

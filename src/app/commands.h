// The command-line modes of mvplayer. Each answers the process exit code:
// 0 success, 2 bad usage or a file that cannot be opened, loaded or written,
// 3 no audio output device (--play), 128 + signal when interrupted (--play).
#pragma once

#include <optional>
#include <string>
#include <vector>

// What the arguments after the program name ask for: the player window, with the file to
// open at start-up when one is named, or a command-line mode. A first argument beginning with
// "-" selects a mode (or is refused as an unknown option), except "--" itself, which ends the
// options (the argument after it is the file) and a lone "-", which is a file name. Otherwise
// the first argument is the file; further ones are ignored. A leading "--new-window" asks for
// a window of its own even while another runs; an option after it is refused.
struct Launch {
  bool commandMode = false;
  bool newWindow = false;
  std::optional<std::string> startFile;  // the first of `files`
  // Every file (or folder) named, in order: the window's queue. A leading "--enqueue" (after
  // "--new-window", if any) adds them to a running window's queue instead of replacing it.
  std::vector<std::string> files;
  bool enqueue = false;
};
Launch ChooseLaunch(const std::vector<std::string>& args);

// The program's entry: a command-line mode (answers its exit code) or the player window
// (which never returns).
int RunMvPlayer(int argc, char** argv);
// The command-line modes; argv[1] is the mode's option.
int RunCommandLine(int argc, char** argv);

// Individual modes, taking the arguments after the mode's own option.
int RunInfo(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);
int RunPlay(const std::vector<std::string>& args);

// The command-line modes of mvplayer. Each answers the process exit code:
// 0 success, 2 bad usage or a file that cannot be opened, loaded or written,
// 3 no audio output device (--play), 128 + signal when interrupted (--play).
#pragma once

#include <string>
#include <vector>

int RunCommandLine(int argc, char** argv);

// Individual modes, taking the arguments after the mode's own option.
int RunInfo(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);
int RunPlay(const std::vector<std::string>& args);

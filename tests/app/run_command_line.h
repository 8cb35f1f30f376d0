// Runs the program's command-line modes in the test's own process, with what they print.
#pragma once

#include <string>
#include <vector>

struct Outcome {
  int code;
  std::string out, err;  // what stdout and stderr received
};

// RunCommandLine with "mvplayer" and `args` as its arguments.
Outcome Mvplayer(std::vector<std::string> args);

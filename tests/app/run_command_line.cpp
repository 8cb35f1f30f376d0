/*
 * Runs RunCommandLine in this process on the given arguments, preceded by "mvplayer", and returns
 * its exit code with everything it printed to stdout and stderr.
 */
#include "app/run_command_line.h"

#include <gtest/gtest.h>

#include "app/commands.h"

Outcome Mvplayer(std::vector<std::string> args) {
  args.insert(args.begin(), "mvplayer");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The trailing null ends argv as main receives it; argc below counts only the real arguments.
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = RunCommandLine(static_cast<int>(args.size()), argv.data());
  return {code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

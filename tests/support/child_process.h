// Test fixture: runs a program with arguments (no shell), waits for it, and keeps its exit
// status and what it wrote to stdout and stderr.
#pragma once

#include <string>
#include <vector>

struct ChildResult {
  int exitCode = -1;  // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it, if any
  std::string out;
  std::string err;
};

// `env` entries ("NAME=value") are added to (or replace in) the test's environment; a bare
// "NAME" removes the variable.
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// Starts a program without waiting; stdout and stderr go to files that Wait reads.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }
  bool Signal(int sig);
  ChildResult Wait();

 private:
  int pid_ = -1;
  std::string outPath_, errPath_;
};

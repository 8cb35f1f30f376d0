#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of this test process's own, made once (mode 0700, as a runtime folder must be) and
// removed when the process ends.
const std::string& PrivateFolder(const char* what) {
  static struct Folders {
    std::map<std::string, std::string> paths;
    ~Folders() {
      std::error_code ignored;
      for (auto& [name, path] : paths)
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  } folders;
  std::string& dir = folders.paths[what];
  if (dir.empty()) {
    std::string path = std::string("/tmp/mvtest-") + what + "-XXXXXX";
    if (mkdtemp(path.data())) dir = path;
  }
  return dir;
}

// The variables a player's start depends on, fixed for every child whatever the caller's shell
// holds: no display (children run on Qt's offscreen platform unless a test gives one), a
// runtime folder, home and configuration folder of the test's own, and the sound server and
// session bus of the harness (test.sh's private PulseAudio server, dbus-run-session's bus), or
// none at all when the harness has none. A test's own entries come after and win.
void FixPlayerEnvironment(std::map<std::string, std::string>& vars) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) vars.erase(name);
  const auto set = [&](const std::string& name, const std::string& value) { vars[name] = name + "=" + value; };
  set("QT_QPA_PLATFORM", "offscreen");
  set("XDG_RUNTIME_DIR", PrivateFolder("runtime"));
  set("HOME", PrivateFolder("home"));
  set("XDG_CONFIG_HOME", PrivateFolder("home") + "/.config");
  if (!vars.count("PULSE_SERVER")) set("PULSE_SERVER", "unix:/nonexistent/mvplayer-no-server");
  if (!vars.count("DBUS_SESSION_BUS_ADDRESS")) set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mvplayer-no-bus");
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    vars[entry.substr(0, entry.find('='))] = entry;
  }
  FixPlayerEnvironment(vars);
  for (const std::string& entry : extra) {
    if (entry.find('=') == std::string::npos) {
      vars.erase(entry);
    } else {
      vars[entry.substr(0, entry.find('='))] = entry;
    }
  }
  std::vector<std::string> out;
  for (auto& [name, entry] : vars) out.push_back(entry);
  return out;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  char outTemplate[] = "/tmp/mvchild-out-XXXXXX";
  char errTemplate[] = "/tmp/mvchild-err-XXXXXX";
  const int outFd = mkstemp(outTemplate);
  const int errFd = mkstemp(errTemplate);
  outPath_ = outTemplate;
  errPath_ = errTemplate;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> merged = MergedEnvironment(env);
  std::vector<char*> envp;
  for (const std::string& e : merged) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(outPath_.c_str());
  unlink(errPath_.c_str());
}

bool Child::Signal(int sig) { return pid_ > 0 && kill(pid_, sig) == 0; }

ChildResult Child::Wait() {
  ChildResult result;
  if (pid_ <= 0) return result;
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) {
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  pid_ = -1;
  result.out = ReadAll(outPath_);
  result.err = ReadAll(errPath_);
  return result;
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Child child(argv, env);
  return child.Wait();
}

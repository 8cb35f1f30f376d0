/*
 * Creates a PulseAudio null sink of its own by running pactl as a child process, loops a silent
 * source into it, and points MV_PULSE_MONITOR and MV_TEST_SINK at it. The destructor puts the
 * environment and any changed default sink back, then unloads the modules in reverse order. If the
 * main module never loads, module_ stays empty: ok() is then false and the destructor does
 * nothing.
 */
#include "private_sink.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "support/child_process.h"
#include "support/pulse_monitor.h"

namespace {

// Tries each PATH entry in order and answers the first executable match. An empty entry means the
// current directory, an unset or empty PATH falls back to "/usr/bin:/bin", and no match gives "".
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Puts a variable back as it was before: the saved value if it existed, otherwise it is removed.
void Restore(const char* name, bool had, const std::string& value) {
  if (had) {
    setenv(name, value.c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

PrivateSink::PrivateSink(const std::string& description) {
  const std::string pactl = FindProgram("pactl");
  if (pactl.empty()) {
    error_ = "pactl is not installed";
    return;
  }
  static int made = 0;  // sinks made by this process: each gets a name of its own
  // With pid 1234, the first sink is "mvapp1234" and the second "mvapp1234_1", so two fixtures in
  // one process never clash.
  name_ = "mvapp" + std::to_string(getpid()) + (made > 0 ? "_" + std::to_string(made) : "");
  ++made;
  std::vector<std::string> load{pactl, "load-module", "module-null-sink", "sink_name=" + name_,
                                "format=float32le", "rate=44100", "channels=2"};
  if (!description.empty()) load.push_back("sink_properties=device.description=" + description);
  const ChildResult r = RunChild(load);
  std::string index = r.out;
  while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
  // pactl prints the new module's index. Trailing newlines and spaces are stripped, and any
  // non-digit counts as failure, which leaves module_ empty.
  if (r.exitCode != 0 || index.empty() || index.find_first_not_of("0123456789") != std::string::npos) {
    error_ = "pactl load-module failed: " + r.err;
    return;
  }
  module_ = index;
  // A silent source looped into the sink keeps it running, so that its monitor records
  // continuously, also while nothing plays.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"module-null-source", "source_name=" + name_ + "_silence"},
        std::vector<std::string>{"module-loopback", "source=" + name_ + "_silence", "sink=" + name_,
                                 "latency_msec=30", "source_dont_move=true", "sink_dont_move=true"}}) {
    std::vector<std::string> cmd{pactl, "load-module"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    const ChildResult m = RunChild(cmd);
    std::string id = m.out;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    // A helper that fails to load is skipped, not fatal; only loaded ones are kept for unloading.
    if (m.exitCode == 0 && !id.empty()) helpers_.push_back(id);
  }
  // Saves the earlier value so the destructor can restore it exactly.
  if (const char* v = std::getenv("MV_PULSE_MONITOR")) old_monitor_ = v, had_monitor_ = true;
  setenv("MV_PULSE_MONITOR", (name_ + ".monitor").c_str(), 1);
  setenv("MV_TEST_SINK", name_.c_str(), 1);
  // A new sink's monitor delivers its first data only after a while (about two seconds):
  // wait for it here, so that recordings start at once.
  PulseMonitor warmUp;
  // module_ is already set here, so even on this failure the destructor still unloads the modules.
  if (!warmUp.ok() || warmUp.Read(441).empty()) error_ = "the new sink's monitor records nothing: " + warmUp.error();
}

PrivateSink::~PrivateSink() {
  if (module_.empty()) return;
  Restore("MV_PULSE_MONITOR", had_monitor_, old_monitor_);
  unsetenv("MV_TEST_SINK");
  const std::string pactl = FindProgram("pactl");
  // The old default comes back before this sink is unloaded.
  if (!old_default_.empty()) RunChild({pactl, "set-default-sink", old_default_});
  // Reverse order unloads the loopback before the source it reads, and the sink itself goes last.
  for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) RunChild({pactl, "unload-module", *it});
  RunChild({pactl, "unload-module", module_});
}

int PrivateSink::MoveStreams(int pid, const std::string& sink) {
  const std::string pactl = FindProgram("pactl");
  if (pactl.empty() || sink.empty()) return 0;
  const ChildResult list = RunChild({pactl, "list", "sink-inputs"});
  // Blocks begin with "Sink Input #N"; the owner is in the property application.process.id.
  std::istringstream lines(list.out);
  std::string line, current;
  int moved = 0;
  const std::string owner = "application.process.id = \"" + std::to_string(pid) + "\"";
  while (std::getline(lines, line)) {
    const size_t hash = line.find("Sink Input #");
    if (hash != std::string::npos) {
      // 12 is the length of "Sink Input #": "Sink Input #57" yields "57". A later owner line in
      // that block moves stream 57.
      current = line.substr(hash + 12);
    } else if (!current.empty() && line.find(owner) != std::string::npos) {
      if (RunChild({pactl, "move-sink-input", current, sink}).exitCode == 0) ++moved;
    }
  }
  return moved;
}

bool PrivateSink::MakeDefault() {
  const std::string pactl = FindProgram("pactl");
  if (pactl.empty() || !ok()) return false;
  // Only the first call records the old default; a repeat call would otherwise save this sink's
  // own name.
  if (old_default_.empty()) {
    std::string current = RunChild({pactl, "get-default-sink"}).out;
    while (!current.empty() && (current.back() == '\n' || current.back() == ' ')) current.pop_back();
    if (current.empty()) return false;
    old_default_ = current;
  }
  return RunChild({pactl, "set-default-sink", name_}).exitCode == 0;
}

// Points the variables back at this sink, for instance after another PrivateSink's constructor
// redirected them.
void PrivateSink::Monitor() const {
  setenv("MV_PULSE_MONITOR", (name_ + ".monitor").c_str(), 1);
  setenv("MV_TEST_SINK", name_.c_str(), 1);
}

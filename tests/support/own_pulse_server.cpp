/*
 * Runs a PulseAudio server of the test's own through a script called with "start" or "stop" and a
 * folder made by mkdtemp, and points this process at it through PULSE_SERVER and
 * PULSE_CLIENTCONFIG. The constructor saves both variables before Start and the destructor sets
 * them back, so a variable that was unset comes back as empty. Stall, Resume and Kill act on the
 * pid that the script leaves in the folder's "pid" file. Resume runs before the stop script so
 * that the server is not left stopped.
 */
#include "support/own_pulse_server.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

#include "support/child_process.h"

OwnServer::OwnServer(std::string script) : script_(std::move(script)) {
  char pattern[] = "/tmp/mvloss.XXXXXX";
  // mkdtemp fills in the X's in place; when it fails, dir_ stays empty.
  if (mkdtemp(pattern) != nullptr) dir_ = pattern;
  old_ = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  oldConfig_ = std::getenv("PULSE_CLIENTCONFIG") ? std::getenv("PULSE_CLIENTCONFIG") : "";
  Start();
}

OwnServer::~OwnServer() {
  Resume();
  RunChild({script_, "stop", dir_});
  RunChild({"/usr/bin/env", "rm", "-rf", dir_});
  setenv("PULSE_SERVER", old_.c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", oldConfig_.c_str(), 1);
}

bool OwnServer::Start() {
  const ChildResult r = RunChild({script_, "start", dir_});
  if (r.exitCode != 0) return false;
  // Set only when it changes: a server started again on the same socket leaves the environment
  // alone, which threads of the test's process (an output's) may be reading meanwhile.
  const auto set = [](const char* name, const std::string& value) {
    const char* now = std::getenv(name);
    if (now == nullptr || value != now) setenv(name, value.c_str(), 1);
  };
  set("PULSE_SERVER", "unix:" + dir_ + "/runtime/native");
  set("PULSE_CLIENTCONFIG", dir_ + "/client.conf");
  std::ifstream f(dir_ + "/pid");
  // A missing or unreadable pid file leaves no positive pid, so Start answers false.
  f >> pid_;
  return pid_ > 0;
}

void OwnServer::Stall() { kill(pid_, SIGSTOP); }

void OwnServer::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

void OwnServer::Kill() {
  kill(pid_, SIGKILL);
  // Signal 0 only probes whether the process exists: this waits up to 100 polls of 20 ms (2 s) for
  // it to be gone.
  for (int i = 0; i < 100 && kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pid_ = -1;
}

std::vector<std::string> OwnServer::Env() const {
  return {"PULSE_SERVER=unix:" + dir_ + "/runtime/native", "PULSE_CLIENTCONFIG=" + dir_ + "/client.conf",
          "QT_QPA_PLATFORM=offscreen", "MV_PULSE_MONITOR=mvnull.monitor"};
}

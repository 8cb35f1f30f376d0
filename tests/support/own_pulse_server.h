// Test fixture: a PulseAudio server of the test's own, started by scripts/pulse-server.sh in a
// folder of its own (short path: socket names are limited to 108 bytes), that the test can
// stall (SIGSTOP), resume, kill and start again on the same socket. While it exists the test
// process talks to it (PULSE_SERVER, PULSE_CLIENTCONFIG); the shared one stays untouched.
#pragma once

#include <string>
#include <vector>

class OwnServer {
 public:
  explicit OwnServer(std::string script);  // the path of scripts/pulse-server.sh
  ~OwnServer();
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  // Starts it (again, on the same socket after Kill); true when it runs.
  bool Start();
  bool ok() const { return pid_ > 0; }
  void Stall();
  void Resume();
  void Kill();
  // The environment for a child: this server, and no bus to hand a file over to.
  std::vector<std::string> Env() const;

 private:
  std::string script_;
  std::string dir_;
  std::string old_, oldConfig_;
  int pid_ = -1;
};

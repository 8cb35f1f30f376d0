// Test fixture: a null sink of the test's own on the private PulseAudio server, so that what a
// test plays and records does not mix with other tests playing at the same time. While it
// exists, MV_PULSE_MONITOR makes PulseMonitor record its monitor, and MV_TEST_SINK names it
// for child processes. The output opens the server's default sink whatever the environment
// says, so playback streams are moved over once they exist (MoveStreamsHere).
#pragma once

#include <string>
#include <vector>

class PrivateSink {
 public:
  // A non-empty description (one word) is the one the sink shows (device.description); two
  // sinks may share one, as two identical headsets do.
  explicit PrivateSink(const std::string& description = "");
  ~PrivateSink();
  PrivateSink(const PrivateSink&) = delete;
  PrivateSink& operator=(const PrivateSink&) = delete;

  bool ok() const { return !module_.empty() && error_.empty(); }
  const std::string& name() const { return name_; }

  // Moves every playback stream of process pid on the server to the sink named `sink`.
  // Answers how many were moved.
  static int MoveStreams(int pid, const std::string& sink);
  const std::string& error() const { return error_; }

  // Makes this sink the server's default until it is destroyed (the old default comes back).
  bool MakeDefault();
  // Records this sink's monitor from now on (MV_PULSE_MONITOR), as right after construction.
  void Monitor() const;

 private:
  std::string name_;
  std::string module_;  // module index answered by pactl
  std::vector<std::string> helpers_;  // modules that keep the sink running
  std::string error_;
  std::string old_monitor_;
  bool had_monitor_ = false;
  std::string old_default_;  // the server's default sink before MakeDefault; empty: untouched
};

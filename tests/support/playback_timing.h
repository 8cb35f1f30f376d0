// Test fixture: how soon controls are heard and how closely the level readings follow what is
// heard, measured on the null sink's recording (MonitorRecorder) while the front end plays
// through the current audio driver. Shared by the device tests and scripts/measure-latency.sh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 16-bit stereo frames whose samples tell their own frame index (mod 4096^2), so that every
// recorded frame says which frame of the file it is: left 1024 + 4 * (i mod 4096), right
// -(1024 + 4 * (i / 4096 mod 4096)).
std::vector<int16_t> PositionCoded16(int64_t frames);
// The frame index a recorded frame tells; -1 for silence.
int64_t DecodePosition(float left, float right);

struct PauseResumeFigures {
  std::string error;           // why nothing was measured; empty when measured
  double pauseMs = 0.0;        // from the pause call until the sound stopped
  double resumeMs = 0.0;       // from the resume call until it was heard again
  int64_t continuity = 0;      // frames skipped (> 0) or repeated (< 0) across the pause
  int64_t glitches = 0;        // other jumps or gaps while it played
};
// Plays a position-coded file, pauses after `playSeconds`, resumes after `pauseSeconds`.
PauseResumeFigures MeasurePauseResume(const std::string& dir, double playSeconds = 0.7, double pauseSeconds = 0.4);

struct MeterFigures {
  std::string error;
  double offsetMs = 0.0;  // first non-zero level read minus the burst's start as heard
};
// Plays a second of silence and then a tone, reading the heard levels as often as it can.
MeterFigures MeasureMeterOffset(const std::string& dir);

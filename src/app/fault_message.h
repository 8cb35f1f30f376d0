// How a file that stopped before its true end is reported, in the same words by --play,
// --render and the window: "cut short at 00:00:04 of 00:00:05" (incomplete: exit code 1) or
// "damaged at 00:01:23" (exit code 2).
#pragma once

#include <cstdint>
#include <string>

struct FaultReport {
  std::string text;  // without the file's name
  int exitCode = 0;  // for the command-line modes
};

// `fault`: what ChannelReadError answered (not empty); `atMs`: where the file stopped;
// `lengthMs`: the length it states (left out when it is not beyond atMs).
FaultReport DescribeFault(const std::string& fault, int64_t atMs, int64_t lengthMs);

// Damage the decoder skipped and played on past (ChannelSkippedDamageMs): "damaged at 00:00:03;
// played on past it", said once a file. The command-line modes then end with exit code 2.
std::string SkippedDamageText(int64_t atMs);

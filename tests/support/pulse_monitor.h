// Test fixture: records what reaches the private PulseAudio server's null sink, by reading
// its monitor source (MV_PULSE_MONITOR, set by ./test.sh) as stereo float at 44100 Hz.
// Also small measures of a recorded block.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct pa_simple;

class PulseMonitor {
 public:
  // Non-empty when device tests must skip: no server was started for them.
  static std::string SkipReason();

  PulseMonitor();
  ~PulseMonitor();
  PulseMonitor(const PulseMonitor&) = delete;
  PulseMonitor& operator=(const PulseMonitor&) = delete;

  bool ok() const { return stream_ != nullptr; }
  const std::string& error() const { return error_; }

  // Blocks until `frames` interleaved stereo frames were recorded.
  std::vector<float> Read(size_t frames);
  // Drops what the server has buffered for this recording.
  void Flush();
  // Records blocks of `blockFrames` until one satisfies `accept` (answered) or `timeoutSeconds`
  // of audio went by (empty answer).
  std::vector<float> ReadUntil(const std::function<bool(const std::vector<float>&)>& accept, double timeoutSeconds,
                               size_t blockFrames = 4410);

 private:
  pa_simple* stream_ = nullptr;
  std::string error_;
};

// Skips the calling test when no server was started for device tests.
#define MV_REQUIRE_PULSE_SERVER()                                   \
  do {                                                              \
    const std::string mvSkipReason = PulseMonitor::SkipReason();    \
    if (!mvSkipReason.empty()) GTEST_SKIP() << mvSkipReason;        \
  } while (0)

// Measures over interleaved stereo frames; channel 0 left, 1 right.
double Rms(const std::vector<float>& stereo, int channel);
double Peak(const std::vector<float>& stereo);
// Amplitude of the sine at `hz` in one channel (Goertzel over the whole block).
double ToneAmplitude(const std::vector<float>& stereo, int channel, double hz, double rate = 44100.0);

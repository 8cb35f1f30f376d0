/*
 * Records the null sink's monitor through a pa_simple record stream, as float stereo at 44100 Hz,
 * on the source named by MV_PULSE_MONITOR or else mvnull.monitor. Read blocks until a whole block
 * has arrived and answers an empty vector on any failure. ReadUntil repeats Read until its test
 * accepts a block. Rms, Peak and ToneAmplitude measure such blocks.
 */
#include "support/pulse_monitor.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <cstdlib>

std::string PulseMonitor::SkipReason() {
  const char* server = std::getenv("PULSE_SERVER");
  if (!server || !*server) return "PULSE_SERVER is not set: no private PulseAudio server (./test.sh starts one)";
  return "";
}

PulseMonitor::PulseMonitor() {
  const char* monitor = std::getenv("MV_PULSE_MONITOR");
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 44100, 2};
  pa_buffer_attr attr;
  // -1 leaves each of these attributes at the server's default.
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  // 8192 bytes at 8 bytes per frame (two floats) is 1024 frames, about 23 ms.
  attr.fragsize = 1024 * 8;  // short fragments: reads return soon after the audio was played
  int err = 0;
  stream_ = pa_simple_new(nullptr, "mvplayer-test", PA_STREAM_RECORD, monitor && *monitor ? monitor : "mvnull.monitor",
                          "monitor", &spec, nullptr, &attr, &err);
  if (!stream_) error_ = std::string("cannot record the null sink's monitor: ") + pa_strerror(err);
}

PulseMonitor::~PulseMonitor() {
  if (stream_) pa_simple_free(stream_);
}

std::vector<float> PulseMonitor::Read(size_t frames) {
  std::vector<float> block(frames * 2, 0.0f);
  // Without a stream the answer is empty, which MonitorRecorder's thread and ReadUntil take as the
  // end.
  if (!stream_) return {};
  int err = 0;
  if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), &err) < 0) {
    error_ = std::string("recording failed: ") + pa_strerror(err);
    return {};
  }
  return block;
}

void PulseMonitor::Flush() {
  int err = 0;
  if (stream_) pa_simple_flush(stream_, &err);
}

std::vector<float> PulseMonitor::ReadUntil(const std::function<bool(const std::vector<float>&)>& accept,
                                           double timeoutSeconds, size_t blockFrames) {
  size_t recorded = 0;
  // The timeout counts recorded audio, not wall time: 1 s with 4410-frame blocks allows 10 blocks.
  while (recorded < static_cast<size_t>(timeoutSeconds * 44100.0)) {
    std::vector<float> block = Read(blockFrames);
    if (block.empty()) return {};
    recorded += blockFrames;
    if (accept(block)) return block;
  }
  return {};
}

double Rms(const std::vector<float>& stereo, int channel) {
  const size_t frames = stereo.size() / 2;
  if (frames == 0) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < frames; ++i) sum += double(stereo[2 * i + channel]) * stereo[2 * i + channel];
  return std::sqrt(sum / frames);
}

double Peak(const std::vector<float>& stereo) {
  double peak = 0.0;
  // Takes the peak over both channels together.
  for (float v : stereo) peak = std::max(peak, std::fabs(double(v)));
  return peak;
}

double ToneAmplitude(const std::vector<float>& stereo, int channel, double hz, double rate) {
  const size_t frames = stereo.size() / 2;
  if (frames == 0) return 0.0;
  const double w = 2.0 * M_PI * hz / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    // Goertzel recurrence: the final power is the squared magnitude of the DFT at w, which a sine
    // of amplitude A spanning whole periods makes about (A * N / 2)^2, so 2 * sqrt(power) / N
    // gives A back.
    const double s0 = stereo[2 * i + channel] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2.0 * std::sqrt(std::max(power, 0.0)) / frames;
}

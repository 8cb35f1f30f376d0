#include "support/monitor_recorder.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "support/pulse_monitor.h"

namespace {

constexpr double kRate = 44100.0;
constexpr float kClick = 0.9f;

}  // namespace

MonitorRecorder::MonitorRecorder() {
  // The recording is opened here, so that it runs before the caller plays anything.
  auto monitor = std::make_shared<PulseMonitor>();
  if (!monitor->ok()) {
    error_ = monitor->error();
    return;
  }
  monitor->Flush();
  thread_ = std::thread([this, monitor] {
    while (!stop_.load()) {
      const std::vector<float> block = monitor->Read(441);
      if (block.empty()) break;
      samples_.insert(samples_.end(), block.begin(), block.end());
    }
  });
}

MonitorRecorder::~MonitorRecorder() { Finish(); }

const std::vector<float>& MonitorRecorder::Finish() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (clicked_ && clickFrame_ < 0) clickFrame_ = FirstLoud(0, kClickFound);
  return samples_;
}

void MonitorRecorder::PlayReferenceClick() {
  // A stream of its own with a short buffer, left to PulseAudio (the output's shaping stays out
  // of streams opened while PULSE_LATENCY_MSEC is set).
  const char* before = std::getenv("PULSE_LATENCY_MSEC");
  const std::string saved = before ? before : "";
  setenv("PULSE_LATENCY_MSEC", "10", 1);
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 44100, 2};
  int err = 0;
  pa_simple* s = pa_simple_new(nullptr, "mvplayer-test", PA_STREAM_PLAYBACK, nullptr, "click", &spec, nullptr,
                               nullptr, &err);
  if (before) {
    setenv("PULSE_LATENCY_MSEC", saved.c_str(), 1);
  } else {
    unsetenv("PULSE_LATENCY_MSEC");
  }
  if (!s) {
    error_ = std::string("cannot open the click stream: ") + pa_strerror(err);
    return;
  }
  // 100 ms of silence with the click 40 ms in: a new stream's first frames may be lost (the sink
  // rewinds to start it at once, and its monitor cannot take back what it already delivered).
  constexpr int kBlockFrames = 4410;
  constexpr int kClickAt = 1764;
  std::vector<float> block(2 * kBlockFrames, 0.0f);
  block[2 * kClickAt] = block[2 * kClickAt + 1] = kClick;
  const bool written = pa_simple_write(s, block.data(), block.size() * sizeof(float), &err) == 0;
  const Clock::time_point now = Clock::now();
  const pa_usec_t latency = written ? pa_simple_get_latency(s, &err) : static_cast<pa_usec_t>(-1);
  if (written && latency != static_cast<pa_usec_t>(-1)) {
    // The latency is that of the last frame written; the click is ahead of it.
    const auto ahead = std::chrono::microseconds(static_cast<int64_t>(1e6 * (kBlockFrames - kClickAt) / kRate));
    clickPlayed_ = now + std::chrono::microseconds(static_cast<int64_t>(latency)) - ahead;
    clicked_ = true;
  } else {
    error_ = std::string("cannot play the click: ") + pa_strerror(err);
  }
  pa_simple_drain(s, &err);
  pa_simple_free(s);
}

int64_t MonitorRecorder::FirstLoud(int64_t from, float threshold) const {
  for (size_t f = static_cast<size_t>(std::max<int64_t>(from, 0)); 2 * f + 1 < samples_.size(); ++f)
    if (std::fabs(samples_[2 * f]) > threshold || std::fabs(samples_[2 * f + 1]) > threshold)
      return static_cast<int64_t>(f);
  return -1;
}

bool MonitorRecorder::TimeOf(int64_t frame, Clock::time_point* time) const {
  if (!clicked_ || clickFrame_ < 0) return false;
  const double seconds = static_cast<double>(frame - clickFrame_) / kRate;
  *time = clickPlayed_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  return true;
}

double MonitorRecorder::MsAfter(Clock::time_point call, int64_t frame) const {
  Clock::time_point at;
  if (!TimeOf(frame, &at)) return NAN;
  return std::chrono::duration<double, std::milli>(at - call).count();
}

// Test fixture: records the null sink's monitor on a thread of its own for as long as it lives,
// and ties the recording to the steady clock with a reference click played on a short stream of
// its own: the click's frame in the recording was played when PulseAudio says the click was.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class MonitorRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  // What tells the click from what is measured: nothing else played may come this close to
  // full scale.
  static constexpr float kClickFound = 0.7f;

  MonitorRecorder();  // starts recording
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Plays one full-scale frame after silence and remembers when it is played. Call it while
  // nothing else plays, before what is measured.
  void PlayReferenceClick();
  // Stops recording; answers everything recorded (interleaved stereo, 44100 Hz).
  const std::vector<float>& Finish();

  // After Finish, with a reference click played: the click's frame, or -1.
  int64_t ClickFrame() const { return clickFrame_; }
  // After Finish: the recording's first frame from `from` on with a sample above `threshold`
  // in magnitude, or -1.
  int64_t FirstLoud(int64_t from, float threshold) const;
  // After Finish, with a reference click played: the time at which recorded frame `frame` was
  // played; false without a click.
  bool TimeOf(int64_t frame, Clock::time_point* time) const;
  // Milliseconds from `call` until recorded frame `frame` was played (negative: before).
  double MsAfter(Clock::time_point call, int64_t frame) const;

 private:
  std::string error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<float> samples_;
  bool clicked_ = false;
  Clock::time_point clickPlayed_;
  int64_t clickFrame_ = -1;
};

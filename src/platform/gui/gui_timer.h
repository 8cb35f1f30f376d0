// A periodic timer that emits TimerTick (source: the timer, data: the tick number, wrapping)
// while system messages are processed. The rate is kept on average over time, also when it is
// not a whole number of milliseconds per tick (see TickSchedule). Above 40 ticks a second the
// ticks come a few per wake-up (136 Hz: four every 29.4 ms), so the GUI thread wakes less
// often than a screen shows pictures. Ticks that fall due while the GUI thread is busy (asleep,
// or in a handler, also while the handler shows a modal dialog) are delivered afterwards, a
// batch per message pass, up to one second's worth. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/t_object.h"

class GuiTimer final : public TObject {
 public:
  // Starts at once. A rate that is not positive is taken as 1 tick a second. The ticks come
  // in batches so that the GUI thread wakes at most `wakeups_per_second` times a second (at
  // least once a second): a timer whose ticks are counted to pace slower work wakes only as
  // often as that work needs.
  static std::unique_ptr<GuiTimer> Create(double ticks_per_second, double wakeups_per_second = 40.0);
  ~GuiTimer() override;
  GuiTimer(const GuiTimer&) = delete;
  GuiTimer& operator=(const GuiTimer&) = delete;

  double Rate() const;
  int64_t Ticks() const;    // ticks emitted so far
  int64_t Dropped() const;  // ticks skipped after stalls longer than a second

 private:
  GuiTimer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

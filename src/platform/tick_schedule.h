// Deadlines of a periodic timer whose rate is not a whole number of milliseconds. Tick n
// (from 1) is due at start + n / rate seconds, computed from n each time, so rounding never
// accumulates; the host timer only has to wake at or after each deadline, and whole-ms waits
// rounded up do that. Times are nanoseconds of a steady clock.
#pragma once

#include <cstdint>

class TickSchedule {
 public:
  // rate: ticks per second (> 0; anything else is taken as 1). max_backlog: after a long stall
  // (a blocked GUI thread, a suspended machine) at most this many overdue ticks are still
  // delivered; older ones are dropped so that the timer does not burst without end.
  TickSchedule(double rate, int64_t start_ns, int64_t max_backlog);

  // If a tick is due at now_ns, counts it as delivered and answers true.
  bool TakeTick(int64_t now_ns);
  // Milliseconds to wait from now_ns until the `batch`-th next tick is due, rounded up; 0 if
  // it is due already. A batch above 1 lets the host wake once for several ticks.
  int NextDelayMs(int64_t now_ns, int64_t batch = 1) const;

  int64_t Delivered() const { return delivered_; }  // ticks taken so far
  int64_t Dropped() const { return dropped_; }      // ticks skipped by the backlog limit
  int64_t Deadline(int64_t n) const;                // due time of tick n

 private:
  int64_t DueCount(int64_t now_ns) const;  // ticks due by now_ns, counted from tick 1

  double period_ns_;
  int64_t start_ns_;
  int64_t max_backlog_;
  int64_t delivered_ = 0;
  int64_t dropped_ = 0;
};

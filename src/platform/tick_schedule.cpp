/*
 * Counts a periodic timer's ticks against deadlines computed from the tick number, delivering due
 * ticks one per call and dropping those beyond the backlog limit.
 */
#include "platform/tick_schedule.h"

#include <cmath>
#include <limits>

TickSchedule::TickSchedule(double rate, int64_t start_ns, int64_t max_backlog)
    : period_ns_(1e9 / ((rate > 0.0 && std::isfinite(rate)) ? rate : 1.0)),
      start_ns_(start_ns),
      max_backlog_(max_backlog > 0 ? max_backlog : 1) {}

int64_t TickSchedule::Deadline(int64_t n) const {
  const long double t = static_cast<long double>(n) * static_cast<long double>(period_ns_);
  // A rate of 60 gives a period of about 16666666.67 ns; tick 1 is then due 16666667 ns after
  // start, rounded up.
  return start_ns_ + static_cast<int64_t>(std::ceil(t));
}

int64_t TickSchedule::DueCount(int64_t now_ns) const {
  if (now_ns < start_ns_) return 0;
  const long double elapsed = static_cast<long double>(now_ns - start_ns_);
  int64_t n = static_cast<int64_t>(std::floor(elapsed / static_cast<long double>(period_ns_)));
  // Settle the floating-point edge exactly against Deadline().
  while (n > 0 && Deadline(n) > now_ns) --n;
  while (Deadline(n + 1) <= now_ns) ++n;
  return n;
}

bool TickSchedule::TakeTick(int64_t now_ns) {
  const int64_t due = DueCount(now_ns);
  const int64_t already = delivered_ + dropped_;
  if (due <= already) return false;
  // With a backlog of 3, nothing taken yet and 10 ticks due, 7 are dropped, and this call and the
  // next two deliver the rest.
  if (due - already > max_backlog_) dropped_ += due - already - max_backlog_;
  ++delivered_;
  return true;
}

int TickSchedule::NextDelayMs(int64_t now_ns, int64_t batch) const {
  const int64_t next = Deadline(delivered_ + dropped_ + (batch > 1 ? batch : 1));
  if (next <= now_ns) return 0;
  // Rounded up so that the wait never ends before the deadline: 1000001 ns waits 2 ms.
  const int64_t ms = (next - now_ns + 999999) / 1000000;
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

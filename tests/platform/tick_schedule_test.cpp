#include "platform/tick_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace {
constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;

// Drives a schedule the way a whole-millisecond host timer does: it wakes after the delay it
// was asked for plus some latency (never early), takes at most one tick per wake, and asks
// for the next delay after the (possibly slow) tick handling.
// With a batch above 1 it wakes when that many ticks are due and takes up to that many.
struct Simulation {
  int64_t ticks = 0;
  int64_t wakeups = 0;
  int64_t now = 0;
};

Simulation Simulate(TickSchedule& s, int64_t start, int64_t until, std::mt19937& rng, int64_t max_latency_ns,
                    int64_t handler_ns = 0, int64_t batch = 1) {
  std::uniform_int_distribution<int64_t> latency(0, max_latency_ns);
  Simulation sim;
  sim.now = start + s.NextDelayMs(start, batch) * kMs + latency(rng);
  while (sim.now < until) {
    ++sim.wakeups;
    for (int64_t i = 0; i < batch && s.TakeTick(sim.now); ++i) {
      ++sim.ticks;
      sim.now += handler_ns;
    }
    sim.now += s.NextDelayMs(sim.now, batch) * kMs + latency(rng);
  }
  return sim;
}
}  // namespace

TEST(TickSchedule, TenSecondsAt136HzGive1360TicksWhateverTheLatency) {
  struct Case {
    int64_t start;
    int64_t max_latency;
    int64_t handler;
  } cases[] = {
      {0, 0, 0},
      {123456789, 0, 0},                   // start off the millisecond grid
      {5, 900000, 0},                      // up to 0.9 ms late
      {777, 3 * kMs, 0},                   // a busy system: up to 3 ms late
      {0, 1500000, 2 * kMs},               // slow handlers
      {int64_t{1} << 50, 1 * kMs, 300000}, // a large clock value
  };
  std::mt19937 rng(42);
  for (const Case& c : cases) {
    TickSchedule s(136.0, c.start, 136);
    const Simulation sim = Simulate(s, c.start, c.start + 10 * kSecond, rng, c.max_latency, c.handler);
    EXPECT_NEAR(sim.ticks, 1360, 14) << "start " << c.start << " latency " << c.max_latency;
    EXPECT_LE(sim.ticks, 1360);
    EXPECT_EQ(s.Dropped(), 0);
  }
}

TEST(TickSchedule, BatchedWakeupsKeepTheRateWithAFractionOfTheWakeups) {
  std::mt19937 rng(7);
  for (int64_t batch : {2, 3, 4}) {
    for (int64_t latency : {int64_t{0}, 2 * kMs}) {
      TickSchedule s(136.0, 987654, 136);
      const Simulation sim = Simulate(s, 987654, 987654 + 10 * kSecond, rng, latency, 0, batch);
      EXPECT_NEAR(sim.ticks, 1360, 14) << "batch " << batch << " latency " << latency;
      EXPECT_LE(sim.wakeups, 1360 / batch + 1) << "batch " << batch;
      EXPECT_EQ(s.Dropped(), 0);
    }
  }
  // The wait is for the batch's last tick.
  TickSchedule s(136.0, 0, 136);
  EXPECT_EQ(s.NextDelayMs(0, 4), 30);  // 4 / 136 s = 29.4 ms
  EXPECT_EQ(s.NextDelayMs(0, 0), s.NextDelayMs(0));
}

TEST(TickSchedule, DeadlinesDoNotDriftOverLongRuns) {
  TickSchedule s(136.0, 0, 136);
  // 1/136 s is not a whole number of ns either; the deadline of tick n stays within 1 ns.
  for (int64_t n : {1, 136, 1360, 136000, 13600000}) {
    const long double exact = static_cast<long double>(n) * 1e9L / 136.0L;
    EXPECT_NEAR(static_cast<long double>(s.Deadline(n)), exact, 1.0L) << n;
  }
  EXPECT_EQ(s.Deadline(136), kSecond);
}

TEST(TickSchedule, NeverFiresEarlyAndWaitsAreRoundedUp) {
  TickSchedule s(136.0, 0, 136);
  EXPECT_FALSE(s.TakeTick(s.Deadline(1) - 1));
  EXPECT_EQ(s.NextDelayMs(0), 8);  // 7.35 ms rounds up
  EXPECT_EQ(s.NextDelayMs(s.Deadline(1) - 1), 1);
  EXPECT_EQ(s.NextDelayMs(s.Deadline(1)), 0);
  EXPECT_TRUE(s.TakeTick(s.Deadline(1)));
  EXPECT_FALSE(s.TakeTick(s.Deadline(1)));  // one tick per deadline
  EXPECT_GT(s.NextDelayMs(s.Deadline(1)), 0);
}

TEST(TickSchedule, OverdueTicksAreDeliveredOneByOneAfterAStall) {
  TickSchedule s(136.0, 0, 136);
  const int64_t after = 500 * kMs;  // the thread was blocked for half a second
  int64_t delivered = 0;
  while (s.TakeTick(after)) {
    ++delivered;
    EXPECT_LE(s.NextDelayMs(after), delivered < 68 ? 0 : 8);
  }
  EXPECT_EQ(delivered, 68);  // floor(0.5 * 136)
  EXPECT_EQ(s.Dropped(), 0);
}

TEST(TickSchedule, LongStallsKeepAtMostTheBacklogLimitThenResumeOnTime) {
  TickSchedule s(136.0, 0, 136);
  const int64_t after = 3600 * kSecond;  // an hour, e.g. a suspended machine
  int64_t delivered = 0;
  while (s.TakeTick(after)) ++delivered;
  EXPECT_EQ(delivered, 136);
  EXPECT_EQ(s.Dropped(), 3600 * 136 - 136);
  // The next tick keeps the original grid.
  EXPECT_EQ(s.NextDelayMs(after), 8);
  EXPECT_TRUE(s.TakeTick(s.Deadline(3600 * 136 + 1)));
}

TEST(TickSchedule, BadRatesFallBackToOneTickASecond) {
  for (double rate : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    TickSchedule s(rate, 0, 1);
    EXPECT_EQ(s.Deadline(1), kSecond) << rate;
  }
}

// ClockText: the HH:MM:SS of the window's status line and of --play's progress line.
#include "app/clock_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ClockText, FormatsWholeSeconds) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {999, "00:00:00"},  // truncated, not rounded
      {1000, "00:00:01"},
      {59999, "00:00:59"},
      {60000, "00:01:00"},
      {61000, "00:01:01"},
      {3599999, "00:59:59"},
      {3600000, "01:00:00"},
      {3723000, "01:02:03"},
      {36000000, "10:00:00"},
      {359999000, "99:59:59"},
      {360000000, "100:00:00"},  // hours widen
      {std::numeric_limits<int64_t>::max(), "2562047788015:12:55"},
      {-1, "00:00:00"},  // before the start
      {-3723000, "00:00:00"},
      {std::numeric_limits<int64_t>::min(), "00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.ms), c.text) << c.ms;
}

}  // namespace

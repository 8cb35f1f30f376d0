/*
 * Formats a millisecond count as zero-padded HH:MM:SS.
 */
#include "app/clock_text.h"

#include <cstdio>

std::string ClockText(int64_t ms) {
  if (ms < 0) ms = 0;
  // Truncates to whole seconds: 61999 ms becomes 61 s and shows as 00:01:01.
  const int64_t s = ms / 1000;
  char text[32];  // 20 digits of hours at most
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return text;
}

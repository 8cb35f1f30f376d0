// The player's time format, HH:MM:SS: the window's status line and --play's progress line.
#pragma once

#include <cstdint>
#include <string>

// Whole seconds of `ms` as HH:MM:SS, each field at least two digits; hours widen past 99
// ("100:00:00"). Negative times show as 00:00:00.
std::string ClockText(int64_t ms);

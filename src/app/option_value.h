// The values of the command-line modes' options (--volume, --pan, --rate, --seconds), read and
// checked alike by every mode.
#pragma once

#include <limits>
#include <string>

// Reads `text`, the value given to option `name` (e.g. "--pan"), as a finite number from `min`
// to `max`. Answers the complaint about it as one line without the program's prefix
// ("--pan '2': must be from -1 to 1"), or an empty text when `out` holds the value.
std::string ReadOptionValue(const std::string& name, const std::string& text, double min, double max, double& out);

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

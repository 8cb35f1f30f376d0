/*
 * Parses an option's text as a finite number within bounds, or builds the one-line complaint
 * naming the option, its text and the allowed range.
 */
#include "app/option_value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// Whole values print without a fraction (1.0 as "1"); others use stream formatting (0.5 as "0.5").
std::string Number(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

std::string ReadOptionValue(const std::string& name, const std::string& text, double min, double max, double& out) {
  const std::string said = name + " '" + text + "': ";
  char* end = nullptr;
  errno = 0;
  const double v = text.empty() ? NAN : std::strtod(text.c_str(), &end);
  // Rejects overflow (errno), trailing text such as "2x", and the "inf" and "nan" that strtod
  // accepts.
  if (text.empty() || errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v))
    return said + "not a number";
  if (v < min || v > max) {
    // An infinite bound is one-sided: min 0 with max kNoLimit says "must be 0 or more".
    if (std::isinf(max)) return said + "must be " + Number(min) + " or more";
    if (std::isinf(min)) return said + "must be " + Number(max) + " or less";
    return said + "must be from " + Number(min) + " to " + Number(max);
  }
  out = v;
  return "";
}

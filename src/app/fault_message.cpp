/*
 * Turns the reason a channel gave for stopping early into one shared wording and exit code: a
 * cut-short file gives 1, damage or any other read error gives 2.
 */
#include "app/fault_message.h"

#include "app/clock_text.h"
#include "engine/frontend/channel_functions.h"

FaultReport DescribeFault(const std::string& fault, int64_t atMs, int64_t lengthMs) {
  const std::string at = ClockText(atMs);
  if (fault == kChannelCutShort) {
    const std::string of = ClockText(lengthMs);
    // The stated length is added only when it reads differently and lies past atMs, e.g. 4000 of
    // 5000 ms.
    return {"cut short at " + at + (of != at && lengthMs > atMs ? " of " + of : ""), 1};
  }
  if (fault == kChannelDamaged) return {"damaged at " + at, 2};
  return {"read error at " + at + ": " + fault, 2};
}

std::string SkippedDamageText(int64_t atMs) { return "damaged at " + ClockText(atMs) + "; played on past it"; }

// Unit codes of lengths, positions and seeks (GetLength / GetPosition / Seek).
#pragma once

#include <cstdint>

enum MvUnit : int32_t {
  kUnitBytes = 0,
  kUnitFrames = 1,
  kUnitMilliseconds = 2,
  kUnitRow = 4,    // tracker modules only
  kUnitOrder = 5,  // tracker modules only
};

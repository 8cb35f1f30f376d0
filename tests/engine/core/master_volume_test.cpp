/*
 * Checks the master volume starts at 1.0 and keeps any value unclamped, then restores 1.0.
 */
#include "engine/core/master_volume.h"

#include <gtest/gtest.h>

TEST(MasterVolume, StartsAtOneAndKeepsAnyValueUnclamped) {
  EXPECT_EQ(Mv_GetMasterVolume(), 1.0);
  for (double v : {0.25, 0.0, 3.5, -1.0}) {
    Mv_SetMasterVolume(v);
    EXPECT_EQ(Mv_GetMasterVolume(), v);
  }
  Mv_SetMasterVolume(1.0);
}

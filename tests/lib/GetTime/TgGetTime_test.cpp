// The millisecond clock: elapsed times, also in wrapping 32-bit arithmetic.
#include "lib/GetTime/TgGetTime.h"

#include <gtest/gtest.h>

namespace {

TEST(TgGetTimeTest, DifferencesSurviveAWrapOfTheCounter) {
  const ULONG now = TgGetTime(0);
  EXPECT_LT(TgGetTime(now), 60000u);  // elapsed since now: small, never negative
  // A base 5 ms "in the future" of the counter reads as a wrapped difference.
  EXPECT_GE(TgGetTime(now + 5), 0xFFFFFFFFu - 5 - 60000u);
}

}  // namespace

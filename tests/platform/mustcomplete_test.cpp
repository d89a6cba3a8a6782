/*
 * Checks the nesting counter of must-complete sections and its effect on SIGINT. Each enter raises
 * the level and each exit lowers it; a signal raised inside is kept until the level is back at
 * zero. The counting handler makes the moment of delivery visible.
 */
#include "platform/mustcomplete.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/exceptions.h"

namespace {

std::atomic<int> interrupts{0};
void CountInterrupt(int) { ++interrupts; }

TEST(MustComplete, ReportsTheLevelAndRefusesToLeaveWhenNotInside) {
  ULONG nesting = 99;
  // The refused exit still writes the level: 99 is replaced by 0.
  EXPECT_EQ(DosExitMustComplete(&nesting), ERROR_ALREADY_RESET);
  EXPECT_EQ(nesting, 0u);
  EXPECT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 1u);
  EXPECT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 2u);
  EXPECT_EQ(PlatformMustCompleteDepth(), 2u);
  EXPECT_EQ(DosExitMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 1u);
  EXPECT_EQ(DosExitMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 0u);
  EXPECT_EQ(PlatformMustCompleteDepth(), 0u);
}

TEST(MustComplete, HoldsBackSigintUntilTheOutermostSectionEnds) {
  PlatformInstallDispatcher();
  PlatformSignalHandler previous = PlatformSetProgramSignalHandler(PLATFORM_SIGINT, CountInterrupt);
  interrupts = 0;
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
  DosEnterMustComplete(&nesting);
  PlatformRaiseSignal(PLATFORM_SIGINT);
  EXPECT_EQ(interrupts.load(), 0);
  DosExitMustComplete(&nesting);
  // One exit brings the level from 2 to 1, which is still inside, so the signal stays pending.
  EXPECT_EQ(interrupts.load(), 0);
  DosExitMustComplete(&nesting);
  // The handler has run by the time the outermost exit returns, so no wait is needed here.
  EXPECT_EQ(interrupts.load(), 1);

  PlatformRaiseSignal(PLATFORM_SIGINT);  // outside any section: at once
  EXPECT_EQ(interrupts.load(), 2);
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, previous);
}

}  // namespace

/*
 * Checks that scoped must-complete sections raise and lower the platform's depth counter in step,
 * both when nested and when left or entered by hand. Depths are measured against the value at the
 * start, so a test does not depend on starting at zero.
 */
#include "lib/Thread/CMustComplete.h"

#include <gtest/gtest.h>

#include "platform/mustcomplete.h"

namespace {

TEST(MustComplete, NestedSectionsHoldUntilTheOuterEnds) {
  const ULONG before = PlatformMustCompleteDepth();
  {
    CMustComplete outer;
    {
      CMustComplete inner;
      EXPECT_EQ(PlatformMustCompleteDepth(), before + 2);
    }
    EXPECT_EQ(PlatformMustCompleteDepth(), before + 1);
  }
  EXPECT_EQ(PlatformMustCompleteDepth(), before);
}

TEST(MustComplete, LeaveAndEnterPairUp) {
  const ULONG before = PlatformMustCompleteDepth();
  {
    CMustComplete section;
    section.Leave();
    EXPECT_EQ(PlatformMustCompleteDepth(), before);
    section.Leave();  // nothing entered: nothing left
    EXPECT_EQ(PlatformMustCompleteDepth(), before);
    // Two levels are held at the end of the scope, so a destructor leaving just one would end at
    // before + 1.
    section.Enter();
    section.Enter();
    EXPECT_EQ(section.GetDepth(), 2u);
    EXPECT_EQ(PlatformMustCompleteDepth(), before + 2);
  }
  // the destructor leaves every level the object still held
  EXPECT_EQ(PlatformMustCompleteDepth(), before);
}

}  // namespace

/*
 * Checks that the critical section counts nested entries by its owner, holds a second thread back
 * until the last exit, and refuses an exit by a thread that owns nothing.
 */
#include "platform/critsec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(CritSec, IsRecursiveForItsOwnerAndKeepsOthersOut) {
  ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
  ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    DosEnterCritSec();
    entered = true;
    DosExitCritSec();
  });
  EXPECT_EQ(DosExitCritSec(), NO_ERROR);
  EXPECT_FALSE(entered.load());  // still held once
  EXPECT_EQ(DosExitCritSec(), NO_ERROR);
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(DosExitCritSec(), ERROR_NOT_OWNER);
}

}  // namespace

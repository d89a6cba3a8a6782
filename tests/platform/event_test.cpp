// Event semaphores: manual reset, waking every waiter, time-outs, handles that
// stay invalid after close.
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace {

// Owns one unnamed event for the length of a scope, so a test that stops early still closes its
// handle. A failed creation is reported but does not stop the test; the handle then stays 0 unless
// the call wrote it.
class Event {
public:
  explicit Event(bool posted) { EXPECT_EQ(DosCreateEventSem(nullptr, &handle, 0, posted), NO_ERROR); }
  ~Event() {
    if (handle != 0) DosCloseEventSem(handle);
  }
  HEV handle = 0;
};

TEST(EventSem, ManualResetKeepsItsStateUntilChanged) {
  Event event(false);
  const HEV h = event.handle;
  // Starts at 99 so that the 0 expected below must have been written by the call, although that
  // call returns ERROR_ALREADY_RESET.
  ULONG count = 99;
  EXPECT_EQ(DosWaitEventSem(h, 0), ERROR_TIMEOUT);
  EXPECT_EQ(DosResetEventSem(h, &count), ERROR_ALREADY_RESET);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosPostEventSem(h), NO_ERROR);
  // A repeated post reports an error code yet still counts, which is why the count is 2 from here
  // until the reset.
  EXPECT_EQ(DosPostEventSem(h), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosWaitEventSem(h, 0), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(h, SEM_INDEFINITE_WAIT), NO_ERROR);  // still posted
  EXPECT_EQ(DosQueryEventSem(h, &count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  // The reset hands back the count from before it and clears the event, so the wait after it times
  // out.
  EXPECT_EQ(DosResetEventSem(h, &count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DosWaitEventSem(h, 20), ERROR_TIMEOUT);

  Event posted(true);
  EXPECT_EQ(DosWaitEventSem(posted.handle, 0), NO_ERROR);
}

TEST(EventSem, PostReleasesEveryWaiter) {
  Event event(false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (DosWaitEventSem(event.handle, SEM_INDEFINITE_WAIT) == NO_ERROR) ++released;
    });
  }
  // Gives the four threads time to block. A thread that is late still gets through, because the
  // event stays posted.
  DosSleep(20);
  EXPECT_EQ(released.load(), 0);
  EXPECT_EQ(DosPostEventSem(event.handle), NO_ERROR);
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 4);
}

TEST(EventSem, ClosedHandlesStayInvalidAndBusyEventsStayOpen) {
  HEV first = 0;
  APIRET closeWhileWaiting = NO_ERROR;
  // The close must come while the waiter waits; a waiter that was too slow finds
  // the handle closed, and the round is repeated with more time.
  for (ULONG round = 1; round <= 6 && closeWhileWaiting != ERROR_SEM_BUSY; ++round) {
    ASSERT_EQ(DosCreateEventSem(nullptr, &first, 0, false), NO_ERROR);
    // A value that neither branch below expects, so a result must really have been stored.
    std::atomic<APIRET> waited{0xFFFFFFFF};
    std::thread waiter([&] { waited = DosWaitEventSem(first, SEM_INDEFINITE_WAIT); });
    // The waiting time grows from 50 to at most 300 milliseconds in the sixth round.
    DosSleep(50 * round);
    closeWhileWaiting = DosCloseEventSem(first);
    if (closeWhileWaiting == ERROR_SEM_BUSY) {
      // A refused close leaves the event usable, and only this post lets the waiter finish;
      // joining first would hang.
      EXPECT_EQ(DosPostEventSem(first), NO_ERROR);
      waiter.join();
      EXPECT_EQ(waited.load(), NO_ERROR);
      EXPECT_EQ(DosCloseEventSem(first), NO_ERROR);
    } else {
      waiter.join();
      EXPECT_EQ(waited.load(), ERROR_INVALID_HANDLE);
    }
  }
  EXPECT_EQ(closeWhileWaiting, ERROR_SEM_BUSY);

  // Both branches above end with the handle closed, so each call here must refuse it.
  ULONG count = 0;
  EXPECT_EQ(DosPostEventSem(first), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosResetEventSem(first, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosWaitEventSem(first, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(first), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosWaitEventSem(0, 0), ERROR_INVALID_HANDLE);

  HEV second = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &second, 0, true), NO_ERROR);
  EXPECT_NE(second, first);  // a reused slot gets a new handle
  EXPECT_EQ(DosWaitEventSem(first, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(second), NO_ERROR);

  EXPECT_EQ(DosCreateEventSem("\\SEM32\\NAMED", &second, 0, false), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, false), ERROR_INVALID_PARAMETER);
}

}  // namespace

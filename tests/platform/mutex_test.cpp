/*
 * Checks ownership, timeouts, names and handle lifetime of the mutex semaphores. Since an owner
 * can request its mutex again without waiting, what others see is tested from a second thread,
 * mostly through a helper that requests, releases and reports the result. The later tests cover
 * the hard endings: an owner thread that exits without releasing, and a handle closed while
 * another thread may be waiting.
 */
#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Creates an unnamed, unowned mutex and closes it at the end of the scope, also when an ASSERT
// leaves the test early.
struct Mutex {
  Mutex() { EXPECT_EQ(DosCreateMutexSem(nullptr, &handle, 0, false), NO_ERROR); }
  ~Mutex() { DosCloseMutexSem(handle); }
  HMTX handle = 0;
};

// The thread is joined before the return, so rc is complete, and a successful request is released
// first. The mutex is therefore left as it was found; without the release, the thread's exit would
// count as the death of an owner.
APIRET RequestFromOtherThread(HMTX handle, ULONG timeoutMs) {
  APIRET rc = 0;
  std::thread([&] {
    rc = DosRequestMutexSem(handle, timeoutMs);
    if (rc == NO_ERROR) DosReleaseMutexSem(handle);
  }).join();
  return rc;
}

TEST(Mutex, IsRecursiveForItsOwnerAndTimesOutForOthers) {
  Mutex m;
  ASSERT_EQ(DosRequestMutexSem(m.handle, SEM_INDEFINITE_WAIT), NO_ERROR);
  // A timeout of zero never waits, so success here shows that the owner's second request is
  // granted at once. The mutex is now held twice and needs two releases.
  ASSERT_EQ(DosRequestMutexSem(m.handle, 0), NO_ERROR);
  EXPECT_EQ(RequestFromOtherThread(m.handle, 0), ERROR_TIMEOUT);
  EXPECT_EQ(RequestFromOtherThread(m.handle, 20), ERROR_TIMEOUT);
  EXPECT_EQ(DosReleaseMutexSem(m.handle), NO_ERROR);
  EXPECT_EQ(RequestFromOtherThread(m.handle, 0), ERROR_TIMEOUT);  // still held once
  EXPECT_EQ(DosReleaseMutexSem(m.handle), NO_ERROR);
  EXPECT_EQ(RequestFromOtherThread(m.handle, 0), NO_ERROR);
  // After two requests and two releases nobody owns the mutex, so a third release is refused.
  EXPECT_EQ(DosReleaseMutexSem(m.handle), ERROR_NOT_OWNER);
}

TEST(Mutex, InitiallyOwnedBelongsToTheCreator) {
  HMTX h = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, true), NO_ERROR);
  EXPECT_EQ(RequestFromOtherThread(h, 0), ERROR_TIMEOUT);
  EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
  EXPECT_EQ(RequestFromOtherThread(h, 0), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(Mutex, OwnerDiedIsReportedOnceAndLeavesTheMutexUsable) {
  Mutex m;
  // The thread ends while it owns the mutex, and the join makes sure that its exit is over before
  // the next request.
  std::thread([&] { ASSERT_EQ(DosRequestMutexSem(m.handle, SEM_INDEFINITE_WAIT), NO_ERROR); }).join();
  EXPECT_EQ(DosRequestMutexSem(m.handle, 1000), ERROR_SEM_OWNER_DIED);
  EXPECT_EQ(DosReleaseMutexSem(m.handle), ERROR_NOT_OWNER);  // not handed to the caller
  // The report was given once and cleared, so the same request now takes the mutex in the normal
  // way.
  EXPECT_EQ(DosRequestMutexSem(m.handle, 0), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(m.handle), NO_ERROR);
}

// Any thread that ends owning mutexes gives them up at its exit, also to a
// request that already waits without limit, and each level of a recursive
// ownership goes with it.
TEST(Mutex, TheExitOfTheOwnerWakesAWaiterWithOwnerDied) {
  Mutex m;
  // Stage 1 says that the owner holds both levels; stage 2 lets it exit. Without the first wait,
  // the waiter could get the mutex before the owner does.
  std::atomic<int> stage{0};
  std::thread owner([&] {
    ASSERT_EQ(DosRequestMutexSem(m.handle, 0), NO_ERROR);
    ASSERT_EQ(DosRequestMutexSem(m.handle, 0), NO_ERROR);
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
  });
  while (stage.load() != 1) std::this_thread::yield();
  std::atomic<APIRET> waited{12345};
  // The request may start before or after the owner's exit. Both orders must give the same result,
  // so the test does not depend on timing.
  std::thread waiter([&] { waited = DosRequestMutexSem(m.handle, SEM_INDEFINITE_WAIT); });
  stage = 2;
  owner.join();
  waiter.join();
  EXPECT_EQ(waited.load(), ERROR_SEM_OWNER_DIED);
  // A level left over from the recursive ownership would show here as ERROR_TIMEOUT.
  EXPECT_EQ(RequestFromOtherThread(m.handle, 0), NO_ERROR);
}

TEST(Mutex, ClosedAndForeignHandlesAreBad) {
  HMTX h = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, false), NO_ERROR);
  ASSERT_EQ(DosCloseMutexSem(h), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(h, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosReleaseMutexSem(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseMutexSem(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosOpenMutexSem(nullptr, &h), ERROR_INVALID_HANDLE);

  // The slot is used again; the old handle stays bad.
  HMTX again = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &again, 0, false), NO_ERROR);
  // A handle value is not handed out again right away, so a stale handle cannot reach the new
  // mutex.
  EXPECT_NE(again, h);
  EXPECT_EQ(DosRequestMutexSem(h, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseMutexSem(again), NO_ERROR);

  HMTX foreign = 0x7F0001;  // a handle of another process means nothing here
  EXPECT_EQ(DosOpenMutexSem(nullptr, &foreign), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosRequestMutexSem(0, 0), ERROR_INVALID_HANDLE);
}

TEST(Mutex, NamedMutexesOpenByNameAndCountTheirOpens) {
  HMTX h = 0, opened = 0;
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\TEST", &h, 0, false), NO_ERROR);
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\TEST", &opened, 0, false), ERROR_DUPLICATE_NAME);
  EXPECT_EQ(DosOpenMutexSem("\\SEM32\\NONE", &opened), ERROR_SEM_NOT_FOUND);
  ASSERT_EQ(DosOpenMutexSem("\\SEM32\\TEST", &opened), NO_ERROR);
  // Opening by name gives the same handle value and adds one open, so the mutex now needs two
  // closes.
  EXPECT_EQ(opened, h);
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(h, 0), NO_ERROR);  // one open left
  EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(h, 0), ERROR_INVALID_HANDLE);
}

TEST(Mutex, ClosingWhileAnotherThreadWaitsStrandsNobody) {
  HMTX h = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, true), NO_ERROR);
  std::atomic<APIRET> waiterResult{12345};
  // The thread may already be waiting or may arrive after the close; it must get
  // ERROR_INVALID_HANDLE either way and never wait for ever.
  std::thread waiter([&] { waiterResult = DosRequestMutexSem(h, SEM_INDEFINITE_WAIT); });
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);  // the owner can still let go
  waiter.join();
  EXPECT_EQ(waiterResult.load(), ERROR_INVALID_HANDLE);
}

}  // namespace

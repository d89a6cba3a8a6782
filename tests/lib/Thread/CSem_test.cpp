#include "lib/Thread/CSem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "lib/Thread/TgCleanup.h"
#include "platform/info.h"

namespace {

constexpr SCleanup kNoFinal{nullptr, 0, 0};

class CSemTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(DosCreateMutexSem(nullptr, &mutex, 0, false), NO_ERROR); }
  void TearDown() override { DosCloseMutexSem(mutex); }
  // Whether another thread could take the mutex at once.
  bool FreeForOthers() {
    APIRET rc = 0;
    std::thread([&] {
      rc = DosRequestMutexSem(mutex, 0);
      if (rc == NO_ERROR) DosReleaseMutexSem(mutex);
    }).join();
    return rc == NO_ERROR;
  }
  HMTX mutex = 0;
};

TEST_F(CSemTest, SecondThreadObtainsWhatTheFirstReleases) {
  std::atomic<int> stage{0};
  std::thread holder([&] {
    CSem sem(&mutex, SEM_INDEFINITE_WAIT);
    stage = 1;
    PlatformSleepMs(200);
    stage = 2;
  });
  while (stage.load() == 0) PlatformSleepMs(1);
  {
    CSem sem(&mutex, SEM_INDEFINITE_WAIT);
    EXPECT_EQ(stage.load(), 2);  // obtained only after the holder's scope ended
    EXPECT_EQ(sem.GetResult(), NO_ERROR);
  }
  holder.join();
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(CSemTest, ReleaseThenDestructorReleasesOnce) {
  ASSERT_EQ(DosRequestMutexSem(mutex, 0), NO_ERROR);  // one level of our own
  {
    CSem sem(&mutex, 0);
    sem.Release();
    sem.Release();
    EXPECT_FALSE(FreeForOthers());
  }
  EXPECT_FALSE(FreeForOthers());  // our own level is still held
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(CSemTest, HolderEndingWithItsListReleasesIt) {
  const HMTX original = mutex;
  alignas(CSem) unsigned char storage[sizeof(CSem)];
  std::thread([&] {
    new (static_cast<void*>(storage)) CSem(&mutex, SEM_INDEFINITE_WAIT);  // never destroyed
    TgRunCleanup(kNoFinal, 1);
  }).join();
  CSem sem(&mutex, 0);
  EXPECT_EQ(sem.GetHandle(), original);  // no recovery was needed
}

TEST_F(CSemTest, OwnerThatDiedIsRecoveredWithANewMutex) {
  const HMTX original = mutex;
  std::thread([&] { ASSERT_EQ(DosRequestMutexSem(mutex, 0), NO_ERROR); }).join();  // ends holding it
  {
    CSem sem(&mutex, SEM_INDEFINITE_WAIT);
    EXPECT_NE(sem.GetHandle(), original);
    EXPECT_EQ(mutex, sem.GetHandle());  // handed back to the caller's variable
  }
  CSem again(&mutex, 0);  // a later request on the variable works
  EXPECT_EQ(again.GetResult(), NO_ERROR);
}

TEST_F(CSemTest, FailuresThrowTheReturnCodeAndLeaveNoEntry) {
  std::thread([&] {
    HMTX bogus = 12345;
    try {
      CSem sem(&bogus, SEM_INDEFINITE_WAIT);
      ADD_FAILURE();
    } catch (ULONG rc) {
      EXPECT_EQ(rc, ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(TgQueryCleanupCount(), 0u);
  }).join();
}

// The one slow test: a time-out below one slice still waits that slice (5 s).
TEST_F(CSemTest, TimeOutThrows640) {
  ASSERT_EQ(DosRequestMutexSem(mutex, 0), NO_ERROR);
  std::thread([&] {
    try {
      CSem sem(&mutex, 0);
      ADD_FAILURE();
    } catch (ULONG rc) {
      EXPECT_EQ(rc, ERROR_TIMEOUT);
    }
    EXPECT_EQ(TgQueryCleanupCount(), 0u);
  }).join();
  DosReleaseMutexSem(mutex);
}

}  // namespace

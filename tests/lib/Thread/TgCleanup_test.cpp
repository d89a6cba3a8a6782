#include "lib/Thread/TgCleanup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lib/Malloc/TgMalloc.h"
#include "lib/Mem/CMem.h"
#include "lib/Mem/CWord.h"
#include "lib/Thread/CSem.h"
#include "lib/Trap/CRecoveryGuard.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/exitlist.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/mutex.h"

namespace {

constexpr SCleanup kNoFinal{nullptr, 0, 0};

// Runs the body on a thread of its own, which starts with an empty list.
void OnThread(const std::function<void()>& body) { std::thread(body).join(); }

struct SCall {
  ULONG reason;
  std::uintptr_t data;
  std::uintptr_t extra;
};
thread_local std::vector<SCall> calls;
void Record(ULONG reason, std::uintptr_t data, std::uintptr_t extra) { calls.push_back({reason, data, extra}); }
void Other(ULONG, std::uintptr_t, std::uintptr_t) {}

std::vector<std::uintptr_t> CalledData() {
  std::vector<std::uintptr_t> data;
  for (const SCall& c : calls) data.push_back(c.data);
  return data;
}

TEST(Cleanup, RunsNewestFirstThenTheFinalEntry) {
  OnThread([] {
    calls.clear();
    TgAddCleanup(&Record, 1, 0);
    TgAddCleanup(&Record, 2, 0);
    TgAddCleanup(&Record);  // the short form: data and extra 0
    EXPECT_EQ(TgQueryCleanupCount(), 3u);
    TgRunCleanup(SCleanup{&Record, 99, 7}, 1);
    EXPECT_EQ(CalledData(), (std::vector<std::uintptr_t>{0, 2, 1, 99}));
    EXPECT_EQ(calls.back().extra, 7u);
    for (const SCall& c : calls) EXPECT_EQ(c.reason, 1u);
    EXPECT_EQ(TgQueryCleanupCount(), 0u);
    calls.clear();
    TgRunCleanup(kNoFinal, 1);  // nothing listed: nothing happens
    EXPECT_TRUE(calls.empty());
  });
}

TEST(Cleanup, RemoveMatchesWithWildcards) {
  OnThread([] {
    calls.clear();
    TgAddCleanup(&Record, 10, 1);
    TgAddCleanup(&Record, 20, 2);
    TgAddCleanup(&Record, 30, 3);
    TgAddCleanup(&Other, 40, 0);
    TgRemoveCleanup(&Record, 0, 2);   // data 0 matches any data, extra must match
    TgRemoveCleanup(&Record, 99, 0);  // no such data: nothing
    TgRemoveCleanup(&Record, 0, 0);   // the oldest entry of that callback
    EXPECT_EQ(TgQueryCleanupCount(), 2u);
    TgRemoveCleanup(&Other, 40, 0);
    TgRunCleanup(kNoFinal, 1);
    EXPECT_EQ(CalledData(), (std::vector<std::uintptr_t>{30}));
  });
}

TEST(Cleanup, ListsAndTheTableComeAndGo) {
  // The table goes only with the last list of the process: that of this thread
  // when the first thread holds none (static objects may give it some).
  const bool onlyList = TgQueryCleanupCount() == 0;
  OnThread([onlyList] {
    TgAddCleanup(&Other, 1, 0);
    EXPECT_TRUE(TgCleanupTableExists());
    EXPECT_EQ(TgQueryCleanupPages(), 1u);
    TgRemoveCleanup(&Other, 1, 0);  // the last entry releases the list, not the table
    EXPECT_EQ(TgQueryCleanupPages(), 0u);
    EXPECT_TRUE(TgCleanupTableExists());
    TgAddCleanup(&Other, 2, 0);
    TgRunCleanup(kNoFinal, 1);  // the last list of the process releases the table
    if (onlyList) {
      EXPECT_FALSE(TgCleanupTableExists());
    }
    TgAddCleanup(&Other, 3, 0);  // a new table
    EXPECT_TRUE(TgCleanupTableExists());
    EXPECT_EQ(TgQueryCleanupCount(), 1u);
    TgRunCleanup(kNoFinal, 1);
  });
}

TEST(Cleanup, AListThatMovesToALargerBlockKeepsEveryEntry) {
  OnThread([] {
    calls.clear();
    const ULONG perPage = TgCleanupEntriesPerPage();
    ASSERT_GT(perPage, 100u);
    for (ULONG i = 1; i <= perPage; ++i) TgAddCleanup(&Record, i, i);
    EXPECT_EQ(TgQueryCleanupPages(), 1u);
    TgAddCleanup(&Record, perPage + 1, perPage + 1);
    EXPECT_EQ(TgQueryCleanupPages(), 2u);
    TgRunCleanup(kNoFinal, 1);
    ASSERT_EQ(calls.size(), perPage + 1);
    for (ULONG i = 0; i <= perPage; ++i) {
      EXPECT_EQ(calls[i].data, perPage + 1 - i);
      EXPECT_EQ(calls[i].extra, perPage + 1 - i);
    }
  });
}

bool FailLarge(std::size_t bytes) { return bytes > PLATFORM_PAGE_SIZE; }

// Adds an entry with no block above one page to be had; true when the exception
// of exhausted memory brought control back to the guard.
bool AddEndsForLackOfMemory(std::uintptr_t data) {
  PlatformAllocationFailureHook previous = PlatformSetAllocationFailureHook(&FailLarge);
  bool raised = false;
  {
    CRecoveryGuard guard;
    if (TG_RECOVERY_POINT(guard) == 0) {
      TgAddCleanup(&Record, data, 0);
    } else {
      raised = guard.Caught().ExceptionNum == XCPT_OUT_OF_MEMORY;
    }
  }
  PlatformSetAllocationFailureHook(previous);
  return raised;
}

TEST(Cleanup, ExhaustedMemoryLeavesTheListAsItWas) {
  OnThread([] {
    calls.clear();
    const ULONG perPage = TgCleanupEntriesPerPage();
    for (ULONG i = 1; i <= perPage; ++i) TgAddCleanup(&Record, i, 0);
    EXPECT_TRUE(AddEndsForLackOfMemory(999));  // would need a second page
    EXPECT_EQ(TgQueryCleanupCount(), perPage);
    TgRunCleanup(kNoFinal, 1);
    ASSERT_EQ(calls.size(), perPage);
    EXPECT_EQ(calls.front().data, perPage);
    EXPECT_EQ(calls.back().data, 1u);
  });
}

TEST(Cleanup, CallbacksMayAddEntriesWhileTheListRuns) {
  OnThread([] {
    calls.clear();
    TgAddCleanup([](ULONG, std::uintptr_t, std::uintptr_t) { TgAddCleanup(&Record, 5, 0); });
    TgRunCleanup(kNoFinal, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(TgQueryCleanupCount(), 1u);  // a new list of the same thread
    TgRunCleanup(kNoFinal, 1);
    EXPECT_EQ(CalledData(), (std::vector<std::uintptr_t>{5}));
  });
}

TEST(Cleanup, ScopedEntryReleasesExactlyOnce) {
  OnThread([] {
    calls.clear();
    { CCleanup scoped(&Record, 1, 0); }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reason, 0u);
    calls.clear();
    {
      CCleanup scoped(&Record, 2, 0);
      TgRunCleanup(kNoFinal, 1);  // the thread's end comes first
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reason, 1u);
  });
}

TEST(Cleanup, ObjectsAliveAtTheThreadsEndAreReleasedOnce) {
  HMTX mutex = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &mutex, 0, false), NO_ERROR);
  OnThread([&] {
    CMem mem;
    mem.Add("payload", 7);
    CWord word;
    word.Add("key", 3);
    ASSERT_EQ(DosRequestMutexSem(mutex, 0), NO_ERROR);  // held twice: raw and by CSem
    CSem sem(&mutex, SEM_INDEFINITE_WAIT);
    TgRunCleanup(kNoFinal, 1);
    EXPECT_EQ(mem.GetData(), nullptr);
    EXPECT_EQ(mem.GetSize(), 0u);
    EXPECT_EQ(word.GetCount(), 0u);
    EXPECT_EQ(word.GetPool().GetData(), nullptr);
    std::thread([&] { EXPECT_EQ(DosRequestMutexSem(mutex, 0), ERROR_TIMEOUT); }).join();
    EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);  // the raw level: one release was left
    std::thread([&] {
      EXPECT_EQ(DosRequestMutexSem(mutex, 0), NO_ERROR);
      EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
    }).join();
    EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER);
  });  // the destructors find nothing left to release
  EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
}

std::atomic<int> releasedAtExit{0};

TEST(Cleanup, AThreadThatEndsWithEntriesRunsThemAtItsExit) {
  // Otherwise a later thread with the same number would inherit them.
  releasedAtExit = 0;
  OnThread([] {
    TgAddCleanup([](ULONG reason, std::uintptr_t, std::uintptr_t) { releasedAtExit += static_cast<int>(reason); });
  });
  EXPECT_EQ(releasedAtExit.load(), 1);
  OnThread([] { EXPECT_EQ(TgQueryCleanupCount(), 0u); });
}

TEST(Cleanup, EndingThreadsList) {
  OnThread([] {
    const ULONG self = TgGetThreadID();
    EXPECT_FALSE(TgIsThreadEnding());
    TgSetThreadEnding(self, true);
    EXPECT_TRUE(TgIsThreadEnding());
    std::thread([] { EXPECT_FALSE(TgIsThreadEnding()); }).join();
    TgSetThreadEnding(self, false);
    EXPECT_FALSE(TgIsThreadEnding());
  });
}

TEST(Cleanup, ThreadNumbersAreSmallAndDistinct) {
  EXPECT_EQ(TgGetThreadID(), 1u);
  ULONG a = 0, b = 0;
  std::thread ta([&] { a = TgGetThreadID(); });
  std::thread tb([&] { b = TgGetThreadID(); });
  ta.join();
  tb.join();
  EXPECT_NE(a, b);
  EXPECT_GT(a, 1u);
  EXPECT_LT(a, PLATFORM_MAX_THREADS);
}

TEST(Cleanup, ReadyMadeEntries) {
  OnThread([] {
    void* block = TgMalloc(nullptr, 64);
    TgAddMemoryCleanup(&block);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    TgAddStreamCleanup(&stream);
    std::FILE* kept = std::tmpfile();
    TgAddStreamCleanup(&kept);
    TgRemoveStreamCleanup(&kept);
    HFILE file = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("/dev/null", &file, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
    const HFILE opened = file;
    TgAddFileCleanup(&file);
    HFILE none = 0;
    TgAddFileCleanup(&none);  // handle 0: nothing to close
    TgRunCleanup(kNoFinal, 1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(file, 0u);
    EXPECT_EQ(DosClose(opened), ERROR_INVALID_HANDLE);
    EXPECT_NE(kept, nullptr);
    std::fclose(kept);
  });
}

void Announce(ULONG reason, std::uintptr_t, std::uintptr_t) {
  std::fprintf(stderr, "released with reason %lu\n", static_cast<unsigned long>(reason));
}

TEST(CleanupDeathTest, ExitHookRunsOnlyWithoutStaticDestruction) {
  // Ending without destroying static objects runs the ending thread's list ...
  EXPECT_EXIT(
      {
        TgAddCleanup(&Announce, 1, 0);
        std::quick_exit(0);
      },
      testing::ExitedWithCode(0), "released with reason 1");
  // ... a normal end destroys the hook first, and the list stays as it is.
  EXPECT_EXIT(
      {
        TgAddCleanup(&Announce, 1, 0);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace

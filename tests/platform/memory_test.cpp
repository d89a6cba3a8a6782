/*
 * Exercises page allocation, commit and decommit, release and address queries against real memory.
 * The tests follow one cycle: allocate, change or touch pages, ask what the layer says about an
 * address, then free by the base address. Queries are also made for memory the layer did not hand
 * out, from a second thread during allocations, and with tens of thousands of allocations live.
 * The failure hook is global state, so the test that sets it puts the previous one back.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Query {
  APIRET rc;
  ULONG size;
  ULONG flags;
};

// The size goes in as the most the caller wants described and comes back as the length of the run
// found. The default is the largest 32-bit value, so the run then ends where the memory changes
// and not at the limit.
Query QueryAt(const void* address, ULONG size = 0xFFFFFFFFu) {
  Query q{0, size, 0};
  q.rc = DosQueryMem(address, &q.size, &q.flags);
  return q;
}

// Only its address is used, as an example of memory that can be executed but not written.
void Code() {}

TEST(Memory, OwnAllocationsAreDescribedPageByPage) {
  void* base = nullptr;
  ASSERT_EQ(DosAllocMem(&base, 3 * 4096 - 100, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  auto* bytes = static_cast<char*>(base);
  bytes[0] = 1;
  // The request of 12188 bytes becomes three pages, 12288 bytes, so index 12287 is the last one
  // that may be written.
  bytes[3 * 4096 - 1] = 2;  // rounded up to whole pages

  Query first = QueryAt(base);
  EXPECT_EQ(first.rc, NO_ERROR);
  EXPECT_EQ(first.flags, PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_BASE);
  EXPECT_EQ(first.size, 3u * 4096);
  // The address lies 10 bytes into the second page, but the run is counted from the start of that
  // page: two pages, 8192 bytes, and not 8182. PAG_BASE is absent because this is not the first
  // page.
  Query second = QueryAt(bytes + 4096 + 10);
  EXPECT_EQ(second.flags, PAG_COMMIT | PAG_READ | PAG_WRITE);
  EXPECT_EQ(second.size, 2u * 4096);
  EXPECT_EQ(QueryAt(base, 100).size, 100u);  // never more than asked

  ASSERT_EQ(DosFreeMem(base), NO_ERROR);
  EXPECT_EQ(DosFreeMem(base), ERROR_INVALID_ADDRESS);
  Query gone = QueryAt(base);
  // Asking about freed memory is not an error: the call succeeds and says so in the flags. Freeing
  // it a second time, just above, is an error.
  EXPECT_EQ(gone.rc, NO_ERROR);
  EXPECT_EQ(gone.flags & PAG_FREE, PAG_FREE);
}

TEST(Memory, ReservedPagesAreCommittedAndDecommittedPageByPage) {
  void* reserved = nullptr;
  ASSERT_EQ(DosAllocMem(&reserved, 3 * 4096, PAG_READ | PAG_WRITE), NO_ERROR);
  auto* bytes = static_cast<char*>(reserved);
  Query whole = QueryAt(reserved);
  EXPECT_EQ(whole.flags, PAG_BASE);  // reserved, not committed
  EXPECT_EQ(whole.size, 3u * 4096);

  // A reserved page must be committed before it is touched; the write to bytes[4096] below would
  // fault without this step.
  ASSERT_EQ(DosSetMem(bytes + 4096, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  bytes[4096] = 7;
  EXPECT_EQ(QueryAt(reserved).size, 4096u);  // the run ends where the access changes
  Query middle = QueryAt(bytes + 4096);
  EXPECT_EQ(middle.flags, PAG_COMMIT | PAG_READ | PAG_WRITE);
  EXPECT_EQ(middle.size, 4096u);
  // A length of one byte still decommits the whole page that holds it. The page stays reserved, so
  // its flags become 0 and not PAG_FREE.
  ASSERT_EQ(DosSetMem(bytes + 4096, 1, PAG_DECOMMIT), NO_ERROR);
  EXPECT_EQ(QueryAt(bytes + 4096).flags, 0u);

  int local = 0;
  // Only memory inside an allocation of the layer can be changed. A stack variable is outside, and
  // so is a range of four pages that starts in an allocation of three.
  EXPECT_EQ(DosSetMem(&local, 4, PAG_COMMIT | PAG_READ), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosSetMem(bytes, 4 * 4096, PAG_COMMIT | PAG_READ), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(reserved), NO_ERROR);
}

TEST(Memory, OtherAddressesAreAnsweredWithoutTouchingThem) {
  int local = 0;
  Query stack = QueryAt(&local);
  EXPECT_EQ(stack.rc, NO_ERROR);
  // The mask leaves out the other flags, and including PAG_EXECUTE in it proves that the stack is
  // not executable.
  EXPECT_EQ(stack.flags & (PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_EXECUTE), PAG_COMMIT | PAG_READ | PAG_WRITE);

  Query code = QueryAt(reinterpret_cast<const void*>(&Code));
  EXPECT_EQ(code.rc, NO_ERROR);
  EXPECT_EQ(code.flags & (PAG_EXECUTE | PAG_WRITE), PAG_EXECUTE);

  // Address 8 lies in the first page, and the second address is in the upper half of the 64-bit
  // address space, beyond what a user process can map. Both are refused with an error, unlike
  // freed memory.
  EXPECT_EQ(QueryAt(reinterpret_cast<const void*>(std::uintptr_t{8})).rc, ERROR_INVALID_ADDRESS);
  EXPECT_EQ(QueryAt(reinterpret_cast<const void*>(std::uintptr_t{0xFFFF800000000000u})).rc, ERROR_INVALID_ADDRESS);
}

// The table holds far more live allocations than a fixed table of a few thousand
// entries would, each one described and freed by its own base.
TEST(Memory, TensOfThousandsOfLiveAllocationsAreEachKnownByTheirBase) {
  constexpr int kCount = 20000;
  std::vector<char*> blocks;
  blocks.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    void* base = nullptr;
    // Sizes cycle through one, two and three pages, so a query that found a neighbour's entry
    // would mostly show a wrong size as well.
    ASSERT_EQ(DosAllocMem(&base, (i % 3 + 1) * 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR) << i;
    static_cast<char*>(base)[0] = static_cast<char>(i);
    blocks.push_back(static_cast<char*>(base));
  }
  for (int i = 0; i < kCount; ++i) {
    Query q = QueryAt(blocks[i]);
    ASSERT_EQ(q.rc, NO_ERROR) << i;
    ASSERT_EQ(q.flags, PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_BASE) << i;
    ASSERT_EQ(q.size, static_cast<ULONG>(i % 3 + 1) * 4096) << i;
    ASSERT_TRUE(PlatformIsAllocationBase(blocks[i])) << i;
    // The mark is the index cut to one byte, so it repeats every 256 blocks, but adjacent blocks
    // always differ.
    ASSERT_EQ(blocks[i][0], static_cast<char>(i));
  }
  // Freeing every second block leaves holes all through the table. The next loop checks that the
  // odd blocks are still known and the even ones are not, while it frees the odd ones as it goes.
  for (int i = 0; i < kCount; i += 2) ASSERT_EQ(DosFreeMem(blocks[i]), NO_ERROR) << i;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(PlatformIsAllocationBase(blocks[i]), i % 2 == 1) << i;
    if (i % 2 == 1) {
      ASSERT_EQ(DosFreeMem(blocks[i]), NO_ERROR) << i;
    }
  }
}

// Only the first byte of a live allocation of the layer is a base: not a page
// inside it, not a byte past its start, not a freed one, and not the first page of
// memory someone else mapped (a large heap block, the stack).
TEST(Memory, OnlyTheStartOfALiveAllocationOfTheLayerIsABase) {
  void* base = nullptr;
  ASSERT_EQ(DosAllocMem(&base, 2 * 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  auto* bytes = static_cast<char*>(base);
  EXPECT_TRUE(PlatformIsAllocationBase(bytes));
  EXPECT_FALSE(PlatformIsAllocationBase(bytes + 16));
  EXPECT_FALSE(PlatformIsAllocationBase(bytes + 4096));
  ASSERT_EQ(DosFreeMem(bytes), NO_ERROR);
  EXPECT_FALSE(PlatformIsAllocationBase(bytes));

  void* large = std::malloc(1 << 20);  // the heap maps blocks of this size by themselves
  ASSERT_NE(large, nullptr);
  // In glibc the header of a heap block starts 16 bytes before the pointer malloc returns, so for
  // a block with its own mapping this is the page-aligned start. It looks most like a base and
  // must still be refused.
  EXPECT_FALSE(PlatformIsAllocationBase(static_cast<char*>(large) - 16));
  EXPECT_FALSE(PlatformIsAllocationBase(large));
  EXPECT_EQ(DosFreeMem(static_cast<char*>(large) - 16), ERROR_INVALID_ADDRESS);
  std::free(large);
  int local = 0;
  EXPECT_FALSE(PlatformIsAllocationBase(&local));
  EXPECT_FALSE(PlatformIsAllocationBase(nullptr));
  EXPECT_FALSE(PlatformIsAllocationBase(reinterpret_cast<const void*>(std::uintptr_t{0xFFFF800000000000u})));
}

// Queries from another thread while allocations come and go never see an
// allocation that is not there and never fail.
TEST(Memory, QueriesRunAlongsideAllocationsAndReleases) {
  void* kept = nullptr;
  ASSERT_EQ(DosAllocMem(&kept, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread asker([&] {
    while (!stop.load()) {
      Query q = QueryAt(kept);
      // The thread counts wrong answers instead of asserting, and the total is checked after the
      // join.
      if (q.rc != NO_ERROR || q.flags != (PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_BASE) || q.size != 4096u)
        wrong.fetch_add(1);
    }
  });
  for (int round = 0; round < 2000; ++round) {
    void* base = nullptr;
    ASSERT_EQ(DosAllocMem(&base, 4096 * (round % 4 + 1), PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    ASSERT_EQ(DosFreeMem(base), NO_ERROR);
  }
  stop.store(true);
  asker.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(DosFreeMem(kept), NO_ERROR);
}

TEST(Memory, TheFailureHookMakesAllocationsFail) {
  // The hook is given the size in bytes and fails exactly 8192, so one page still succeeds below
  // while two pages do not.
  auto previous = PlatformSetAllocationFailureHook([](std::size_t bytes) { return bytes == 8192; });
  void* base = nullptr;
  EXPECT_EQ(DosAllocMem(&base, 8192, PAG_COMMIT | PAG_READ | PAG_WRITE), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(PlatformAllocationShouldFail(8192));
  EXPECT_FALSE(PlatformAllocationShouldFail(4096));
  ASSERT_EQ(DosAllocMem(&base, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  EXPECT_EQ(DosFreeMem(base), NO_ERROR);
  PlatformSetAllocationFailureHook(previous);
  // With the previous hook back in place, a size of zero is refused as a bad parameter and not as
  // a lack of memory.
  EXPECT_EQ(DosAllocMem(&base, 0, PAG_COMMIT), ERROR_INVALID_PARAMETER);
}

}  // namespace

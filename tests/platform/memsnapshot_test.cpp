/*
 * Checks that address queries give the same answers while a memory snapshot is held as they do
 * without one. The same list of addresses is asked twice, first plainly and then between begin and
 * end, and the two lists are compared. The snapshot belongs to one thread at a time: a second
 * begin is refused, on the holder as on another thread, until the holder ends it.
 */
#include "platform/memsnapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/memory.h"

namespace {

struct SAnswer {
  APIRET rc;
  ULONG size;
  ULONG flags;
  // The comparison covers the return code too, so an address that is refused without the snapshot
  // must be refused with it.
  bool operator==(const SAnswer&) const = default;
};

SAnswer Ask(std::uintptr_t address) {
  SAnswer a{0, 0xFFFFFFFFu, 0};
  a.rc = DosQueryMem(reinterpret_cast<const void*>(address), &a.size, &a.flags);
  return a;
}

int globalData = 1;

TEST(MemorySnapshot, PageQueriesAnswerFromItAsTheyDoWithoutIt) {
  // One allocation of the layer with pages of three kinds, so that the answers
  // combine its table and the mappings.
  void* block = nullptr;
  ASSERT_EQ(DosAllocMem(&block, 4 * PLATFORM_PAGE_SIZE, PAG_READ | PAG_WRITE), NO_ERROR);
  const auto base = reinterpret_cast<std::uintptr_t>(block);
  // The first two pages are committed for writing, then the first is cut to reading only. With the
  // last two left reserved, the block has three runs: page 0, page 1, and pages 2 to 3.
  ASSERT_EQ(DosSetMem(block, 2 * PLATFORM_PAGE_SIZE, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  ASSERT_EQ(DosSetMem(block, PLATFORM_PAGE_SIZE, PAG_READ), NO_ERROR);
  int onTheStack = 0;
  void* onTheHeap = std::malloc(64);
  // The list mixes pages of the block, the address just past its end, stack, heap, global data,
  // code, and fixed addresses that need not be mapped.
  std::vector<std::uintptr_t> addresses = {base,
                                           base + PLATFORM_PAGE_SIZE,
                                           base + 2 * PLATFORM_PAGE_SIZE + 17,
                                           base + 4 * PLATFORM_PAGE_SIZE,
                                           reinterpret_cast<std::uintptr_t>(&onTheStack),
                                           reinterpret_cast<std::uintptr_t>(onTheHeap),
                                           reinterpret_cast<std::uintptr_t>(&globalData),
                                           reinterpret_cast<std::uintptr_t>(&Ask),
                                           0x1000,
                                           0x10000,
                                           std::uintptr_t{1} << 46};
  std::vector<SAnswer> plain;
  // These answers must be taken before the snapshot begins, or both lists would come from it.
  for (std::uintptr_t a : addresses) plain.push_back(Ask(a));

  ASSERT_TRUE(PlatformBeginMemorySnapshot());
  EXPECT_FALSE(PlatformBeginMemorySnapshot());  // held already: the same one goes on
  bool otherThreadGotOne = true;
  std::thread([&] { otherThreadGotOne = PlatformBeginMemorySnapshot(); }).join();
  EXPECT_FALSE(otherThreadGotOne);
  std::vector<SAnswer> snapshot;
  for (std::uintptr_t a : addresses) snapshot.push_back(Ask(a));
  // The snapshot ends before the block is freed, so no query is answered from it after the memory
  // has changed.
  PlatformEndMemorySnapshot();

  for (std::size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_EQ(snapshot[i], plain[i]) << std::hex << addresses[i];
  }
  // The fixed expectations guard against both lists being equal but wrong.
  EXPECT_EQ(plain[0].flags, PAG_BASE | PAG_COMMIT | PAG_READ);
  EXPECT_EQ(plain[1].flags, PAG_COMMIT | PAG_READ | PAG_WRITE);
  EXPECT_EQ(plain[2].flags, 0u);  // reserved only
  std::free(onTheHeap);
  ASSERT_EQ(DosFreeMem(block), NO_ERROR);

  // Given up: the next thread may take it.
  bool taken = false;
  std::thread([&] {
    taken = PlatformBeginMemorySnapshot();
    // The thread that took the snapshot also gives it up, before it exits.
    if (taken) PlatformEndMemorySnapshot();
  }).join();
  EXPECT_TRUE(taken);
}

}  // namespace

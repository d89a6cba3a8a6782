#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Query {
  APIRET rc;
  ULONG size;
  ULONG flags;
};

Query QueryAt(const void* address, ULONG size = 0xFFFFFFFFu) {
  Query q{0, size, 0};
  q.rc = DosQueryMem(address, &q.size, &q.flags);
  return q;
}

void Code() {}

TEST(Memory, OwnAllocationsAreDescribedPageByPage) {
  void* base = nullptr;
  ASSERT_EQ(DosAllocMem(&base, 3 * 4096 - 100, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  auto* bytes = static_cast<char*>(base);
  bytes[0] = 1;
  bytes[3 * 4096 - 1] = 2;  // rounded up to whole pages

  Query first = QueryAt(base);
  EXPECT_EQ(first.rc, NO_ERROR);
  EXPECT_EQ(first.flags, PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_BASE);
  EXPECT_EQ(first.size, 3u * 4096);
  Query second = QueryAt(bytes + 4096 + 10);
  EXPECT_EQ(second.flags, PAG_COMMIT | PAG_READ | PAG_WRITE);
  EXPECT_EQ(second.size, 2u * 4096);
  EXPECT_EQ(QueryAt(base, 100).size, 100u);  // never more than asked

  ASSERT_EQ(DosFreeMem(base), NO_ERROR);
  EXPECT_EQ(DosFreeMem(base), ERROR_INVALID_ADDRESS);
  Query gone = QueryAt(base);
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

  ASSERT_EQ(DosSetMem(bytes + 4096, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  bytes[4096] = 7;
  EXPECT_EQ(QueryAt(reserved).size, 4096u);  // the run ends where the access changes
  Query middle = QueryAt(bytes + 4096);
  EXPECT_EQ(middle.flags, PAG_COMMIT | PAG_READ | PAG_WRITE);
  EXPECT_EQ(middle.size, 4096u);
  ASSERT_EQ(DosSetMem(bytes + 4096, 1, PAG_DECOMMIT), NO_ERROR);
  EXPECT_EQ(QueryAt(bytes + 4096).flags, 0u);

  int local = 0;
  EXPECT_EQ(DosSetMem(&local, 4, PAG_COMMIT | PAG_READ), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosSetMem(bytes, 4 * 4096, PAG_COMMIT | PAG_READ), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(reserved), NO_ERROR);
}

TEST(Memory, OtherAddressesAreAnsweredWithoutTouchingThem) {
  int local = 0;
  Query stack = QueryAt(&local);
  EXPECT_EQ(stack.rc, NO_ERROR);
  EXPECT_EQ(stack.flags & (PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_EXECUTE), PAG_COMMIT | PAG_READ | PAG_WRITE);

  Query code = QueryAt(reinterpret_cast<const void*>(&Code));
  EXPECT_EQ(code.rc, NO_ERROR);
  EXPECT_EQ(code.flags & (PAG_EXECUTE | PAG_WRITE), PAG_EXECUTE);

  EXPECT_EQ(QueryAt(reinterpret_cast<const void*>(std::uintptr_t{8})).rc, ERROR_INVALID_ADDRESS);
  EXPECT_EQ(QueryAt(reinterpret_cast<const void*>(std::uintptr_t{0xFFFF800000000000u})).rc,
            ERROR_INVALID_ADDRESS);
}

TEST(Memory, TheFailureHookMakesAllocationsFail) {
  auto previous = PlatformSetAllocationFailureHook([](std::size_t bytes) { return bytes == 8192; });
  void* base = nullptr;
  EXPECT_EQ(DosAllocMem(&base, 8192, PAG_COMMIT | PAG_READ | PAG_WRITE), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(PlatformAllocationShouldFail(8192));
  EXPECT_FALSE(PlatformAllocationShouldFail(4096));
  ASSERT_EQ(DosAllocMem(&base, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  EXPECT_EQ(DosFreeMem(base), NO_ERROR);
  PlatformSetAllocationFailureHook(previous);
  EXPECT_EQ(DosAllocMem(&base, 0, PAG_COMMIT), ERROR_INVALID_PARAMETER);
}

}  // namespace

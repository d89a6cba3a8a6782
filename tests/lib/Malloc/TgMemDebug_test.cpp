// The allocator in debug mode: block layout, reallocation, the live-block list,
// wild pointers, blocks released in the other mode and the length limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "lib/Malloc/CHeapRegistry.h"
#include "lib/Malloc/TgMalloc.h"
#include "lib/Malloc/TgMemDebug.h"
#include "lib/Malloc/TgMemList.h"
#include "lib/Trap/CRecoveryGuard.h"
#include "platform/memory.h"
#include "support/MemDebugTest.h"

namespace {

using memtest::MemDebugTest;

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
const SMemHead* Head(const void* p) { return reinterpret_cast<const SMemHead*>(Address(p) - 16); }

bool AllBytesAre(const void* p, std::size_t count, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  return std::all_of(bytes, bytes + count, [value](unsigned char b) { return b == value; });
}

// The guard bytes from offset `from` (counted from the caller's pointer) to the
// end of the allocation repeat the header's first 8 bytes.
bool GuardIntact(const void* p, ULONG from) {
  const SMemHead* head = Head(p);
  const auto* pattern = reinterpret_cast<const unsigned char*>(head);
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (ULONG offset = from; offset + 16 < head->allocSize; ++offset) {
    if (bytes[offset] != pattern[(offset - head->length) % 8]) return false;
  }
  return true;
}

std::vector<void*> LiveList() {
  std::vector<void*> list;
  for (ULONG i = 0; i < _TgMemListCount(); ++i) list.push_back(_TgMemListEntry(i));
  return list;
}

TEST_F(MemDebugTest, ANewBlockIsAHeaderThenBytesOfFFThenTheGuardPattern) {
  auto* p = static_cast<unsigned char*>(TgMalloc(nullptr, 10));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Address(p) % 4096, 16u);
  EXPECT_TRUE(PlatformIsAllocationBase(p - 16));
  EXPECT_TRUE(AllBytesAre(p, 10, 0xFF));
  const SMemHead* head = Head(p);
  EXPECT_EQ(head->length, 10u);
  EXPECT_EQ(head->allocSize, 4096u);
  EXPECT_EQ(head->check, static_cast<ULONG>(10 + 4096 + head->stamp));
  const auto* pattern = reinterpret_cast<const unsigned char*>(head);
  for (int offset = 10; offset <= 4079; ++offset) ASSERT_EQ(p[offset], pattern[(offset - 10) % 8]) << offset;
  EXPECT_EQ(TgQueryMem(p, "test"), 10u);
  EXPECT_EQ(LiveList(), std::vector<void*>{p});
  TgFree(&p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_FALSE(Exists("QueryMem.dbg"));
}

TEST_F(MemDebugTest, TheAllocationSizeIsTheLengthAndHeaderInWholePages) {
  struct Case {
    ULONG length;
    ULONG allocSize;
  };
  for (const Case c :
       {Case{1, 4096}, Case{4080, 4096}, Case{4081, 8192}, Case{8176, 8192}, Case{8177, 12288}, Case{409600, 413696}}) {
    void* p = TgMalloc(nullptr, c.length);
    ASSERT_NE(p, nullptr) << c.length;
    EXPECT_EQ(Head(p)->allocSize, c.allocSize) << c.length;
    ULONG size = 0xFFFFFFFF;
    ULONG flags = 0;
    ASSERT_EQ(DosQueryMem(Head(p), &size, &flags), NO_ERROR);
    EXPECT_EQ(size, c.allocSize) << c.length;
    EXPECT_TRUE(AllBytesAre(p, c.length, 0xFF)) << c.length;
    EXPECT_TRUE(GuardIntact(p, c.length)) << c.length;
    EXPECT_EQ(TgQueryMem(p, "test"), c.length) << c.length;
    TgFree(&p);
  }
  EXPECT_EQ(TgMalloc(nullptr, 0), nullptr);  // nothing to allocate
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_FALSE(Exists("QueryMem.dbg"));
}

TEST_F(MemDebugTest, AReallocationWithinTheAllocationSizeKeepsTheBlock) {
  auto* p = static_cast<unsigned char*>(TgMalloc(nullptr, 100));
  std::memset(p, 'a', 100);
  const SMemHead before = *Head(p);

  auto* shrunk = static_cast<unsigned char*>(TgMalloc(p, 40));
  ASSERT_EQ(shrunk, p);
  EXPECT_EQ(Head(p)->length, 40u);
  EXPECT_EQ(Head(p)->stamp, before.stamp);  // stamp and check stay
  EXPECT_EQ(Head(p)->check, before.check);
  EXPECT_TRUE(AllBytesAre(p, 40, 'a'));
  EXPECT_TRUE(GuardIntact(p, 40));  // the bytes given up are guard again

  // Growing within the allocation: the new bytes hold what the guard held.
  const std::vector<unsigned char> guardBefore(p + 40, p + 200);
  auto* grown = static_cast<unsigned char*>(TgMalloc(p, 200));
  ASSERT_EQ(grown, p);
  EXPECT_EQ(Head(p)->length, 200u);
  EXPECT_TRUE(AllBytesAre(p, 40, 'a'));
  EXPECT_EQ(std::vector<unsigned char>(p + 40, p + 200), guardBefore);
  EXPECT_TRUE(GuardIntact(p, 200));
  EXPECT_EQ(TgQueryMem(p, "test"), 200u);
  EXPECT_EQ(LiveList(), std::vector<void*>{p});
  TgFree(&p);
  EXPECT_FALSE(Exists("QueryMem.dbg"));
}

TEST_F(MemDebugTest, AReallocationToAnotherAllocationSizeMovesTheBlock) {
  auto* p = static_cast<unsigned char*>(TgMalloc(nullptr, 100));
  std::memset(p, 'a', 100);
  auto* grown = static_cast<unsigned char*>(TgMalloc(p, 5000));
  ASSERT_NE(grown, nullptr);
  ASSERT_NE(grown, p);
  EXPECT_FALSE(PlatformIsAllocationBase(p - 16));  // the old block is gone
  EXPECT_EQ(Head(grown)->allocSize, 8192u);
  EXPECT_TRUE(AllBytesAre(grown, 100, 'a'));
  EXPECT_TRUE(AllBytesAre(grown + 100, 4900, 0xFF));
  EXPECT_TRUE(GuardIntact(grown, 5000));
  EXPECT_EQ(LiveList(), std::vector<void*>{grown});

  auto* shrunk = static_cast<unsigned char*>(TgMalloc(grown, 50));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_NE(shrunk, grown);
  EXPECT_EQ(Head(shrunk)->allocSize, 4096u);
  EXPECT_TRUE(AllBytesAre(shrunk, 50, 'a'));
  EXPECT_TRUE(GuardIntact(shrunk, 50));
  EXPECT_EQ(LiveList(), std::vector<void*>{shrunk});

  EXPECT_EQ(TgMalloc(shrunk, 0), nullptr);  // length 0 releases
  EXPECT_FALSE(PlatformIsAllocationBase(shrunk - 16));
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_FALSE(Exists("QueryMem.dbg"));
}

// The list holds exactly the unreleased blocks, sorted by address, whatever the
// order of allocations, reallocations and releases.
TEST_F(MemDebugTest, TheLiveListStaysSortedAndExactThroughARandomRun) {
  std::mt19937 random(20240611);
  std::vector<void*> blocks;
  std::set<void*> model;
  for (int step = 0; step < 1500; ++step) {
    const unsigned choice = random() % 10;
    if (blocks.empty() || choice < 4) {
      void* p = TgMalloc(nullptr, 1 + random() % 9000);
      ASSERT_NE(p, nullptr);
      blocks.push_back(p);
      model.insert(p);
    } else if (choice < 7) {
      const std::size_t at = random() % blocks.size();
      void* p = TgMalloc(blocks[at], 1 + random() % 9000);
      ASSERT_NE(p, nullptr);
      model.erase(blocks[at]);
      model.insert(p);
      blocks[at] = p;
    } else {
      const std::size_t at = random() % blocks.size();
      model.erase(blocks[at]);
      TgFree(&blocks[at]);
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_EQ(LiveList(), std::vector<void*>(model.begin(), model.end())) << "step " << step;
  }
  for (void*& p : blocks) TgFree(&p);
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_FALSE(Exists("QueryMem.dbg"));
}

// Threads that allocate, grow and release at once: the allocator lock keeps the
// list exact and every block whole.
TEST_F(MemDebugTest, ThreadsShareTheListUnderTheAllocatorLock) {
  void* first = TgMalloc(nullptr, 8);  // the lock exists before the threads start
  std::vector<std::thread> threads;
  std::atomic<int> damaged{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &damaged] {
      std::vector<unsigned char*> mine;
      for (int step = 0; step < 400; ++step) {
        if (step % 3 == 2 && !mine.empty()) {
          TgFree(&mine.back());
          mine.pop_back();
          continue;
        }
        auto* p = static_cast<unsigned char*>(TgMalloc(nullptr, 100 + step));
        std::memset(p, 'a' + t, 100);
        p = static_cast<unsigned char*>(TgMalloc(p, 5000 + step));
        if (p == nullptr || !AllBytesAre(p, 100, static_cast<unsigned char>('a' + t))) damaged.fetch_add(1);
        mine.push_back(p);
      }
      for (unsigned char*& p : mine) TgFree(&p);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(damaged.load(), 0);
  EXPECT_EQ(LiveList(), std::vector<void*>{first});
  TgFree(&first);
  EXPECT_FALSE(Exists("QueryMem.dbg"));
}

TEST(FindBinInList, GivesTheIndexOfAKeyOrWhereItGoes) {
  auto at = [](std::uintptr_t value) { return reinterpret_cast<void*>(value); };
  void* const small[] = {at(16), at(32), at(48)};
  // Addresses 2 GiB and more apart: a 32-bit difference would wrap.
  void* const far[] = {at(0x1000), at(0x80001000), at(0x100001000), at(0x7F0000000000)};
  struct Case {
    void* const* list;
    ULONG count;
    std::uintptr_t key;
    ULONG index;
  };
  const Case cases[] = {
      {small, 3, 8, 0},
      {small, 3, 32, 1},
      {small, 3, 40, 2},
      {small, 3, 64, 3},
      {small, 3, 16, 0},
      {small, 3, 48, 2},
      {small, 1, 8, 0},
      {small, 1, 20, 1},
      {nullptr, 3, 8, 0},
      {small, 0, 8, 0},
      {far, 4, 0x80001000, 1},
      {far, 4, 0x100001000, 2},
      {far, 4, 0x7F0000000000, 3},
      {far, 4, 0x100000000, 2},
      {far, 4, 0x7FFFFFFFF000, 4},
      {far, 4, 0x800, 0},
      {far, 4, 0x80000FFF, 1},
      {far, 3, 0x7F0000000000, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_FindBinInList(c.list, c.count, at(c.key)), c.index) << std::hex << c.key << " in " << c.count;
}

// Pointers the allocator did not hand out: a reallocation gives null, a release
// reports them; no byte outside the allocator's own blocks is read or written.
TEST_F(MemDebugTest, WildPointersAreReportedAndNothingOutsideTheBlocksIsTouched) {
  unsigned char onStack[64];
  std::memset(onStack, 'k', sizeof onStack);
  auto* block = static_cast<unsigned char*>(TgMalloc(nullptr, 64));
  std::memset(block, 'b', 64);
  void* heapBlock = nullptr;
  {
    // A plain block into which the pointer points (p - 16 lies inside it).
    TgSetMemDebug(0);
    heapBlock = TgMalloc(nullptr, 64);
    TgSetMemDebug(1);
    std::memset(heapBlock, 'h', 64);
  }
  // Memory of the platform layer whose second page begins with what looks like
  // the header of a 10-byte block: it is not the base of an allocation.
  void* pages = nullptr;
  ASSERT_EQ(DosAllocMem(&pages, 2 * 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  auto* lookalike = static_cast<unsigned char*>(pages) + 4096;
  *reinterpret_cast<SMemHead*>(lookalike) = SMemHead{1, 10 + 4096 + 1, 10, 4096};
  std::memset(lookalike + 16, 'l', 4096 - 16);
  const std::vector<unsigned char> lookalikeBefore(lookalike, lookalike + 4096);
  struct Case {
    const char* kind;
    void* pointer;
  };
  const Case cases[] = {
      {"stack address", onStack + 32},
      {"pointer into a debug block", block + 32},
      {"pointer into a plain block", static_cast<unsigned char*>(heapBlock) + 32},
      {"header look-alike inside an allocation", lookalike + 16},
  };
  int reports = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(TgMalloc(c.pointer, 100), nullptr) << c.kind;
    EXPECT_EQ(TgQueryMem(c.pointer, "test"), 0u) << c.kind;
    void* variable = c.pointer;
    TgFree(&variable);
    EXPECT_EQ(variable, nullptr) << c.kind;
    reports += 2;
  }
  EXPECT_TRUE(AllBytesAre(onStack, sizeof onStack, 'k'));
  EXPECT_TRUE(AllBytesAre(block, 64, 'b'));
  EXPECT_TRUE(GuardIntact(block, 64));
  EXPECT_EQ(TgQueryMem(block, "test"), 64u);
  EXPECT_TRUE(AllBytesAre(heapBlock, 64, 'h'));
  EXPECT_EQ(CHeapRegistry::Instance().SizeOf(heapBlock), 64u);  // not released
  EXPECT_EQ(std::vector<unsigned char>(lookalike, lookalike + 4096), lookalikeBefore);
  EXPECT_EQ(DosFreeMem(pages), NO_ERROR);
  EXPECT_EQ(LiveList(), std::vector<void*>{block});

  const std::string text = Read("QueryMem.dbg");
  const std::string mark = "wurde ein Fehler festgestellt";
  std::size_t count = 0;
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++count;
  EXPECT_EQ(count, static_cast<std::size_t>(reports));
  TgFree(&block);
  TgSetMemDebug(0);
  TgFree(&heapBlock);
  EXPECT_EQ(heapBlock, nullptr);
}

// A plain block released in debug mode is reported and then goes back to the
// heap; a debug block released in plain mode is left alone.
TEST_F(MemDebugTest, ABlockReleasedInTheOtherModeIsNeitherLostNorFreedWrongly) {
  TgSetMemDebug(0);
  void* plain = TgMalloc(nullptr, 32);
  TgSetMemDebug(1);
  void* debug = TgMalloc(nullptr, 32);
  std::memset(debug, 'd', 32);

  void* variable = plain;
  TgFree(&variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(CHeapRegistry::Instance().SizeOf(plain), 0u);  // released by the plain mode
  EXPECT_NE(Read("QueryMem.dbg").find("Bei '_TgFreeDebug' wurde ein Fehler festgestellt."), std::string::npos);

  TgSetMemDebug(0);
  variable = debug;
  TgFree(&variable);
  EXPECT_EQ(variable, debug);  // not the plain mode's: left as it was
  EXPECT_TRUE(PlatformIsAllocationBase(static_cast<char*>(debug) - 16));
  TgSetMemDebug(1);
  EXPECT_TRUE(AllBytesAre(debug, 32, 'd'));
  EXPECT_EQ(TgQueryMem(debug, "test"), 32u);
  EXPECT_EQ(LiveList(), std::vector<void*>{debug});
  TgFree(&debug);
  EXPECT_EQ(_TgMemListCount(), 0u);
}

TEST_F(MemDebugTest, PointersOneToSixteenCountAsNull) {
  for (std::uintptr_t value : {std::uintptr_t{1}, std::uintptr_t{16}}) {
    void* nullish = reinterpret_cast<void*>(value);
    void* fresh = TgMalloc(nullish, 20);  // as for null
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Head(fresh)->length, 20u);
    TgFree(&fresh);
    EXPECT_EQ(TgMalloc(nullish, 0), nullptr);
    TgFree(&nullish);
    EXPECT_EQ(nullish, nullptr);
    EXPECT_EQ(TgQueryMem(reinterpret_cast<void*>(value), "test"), 0u);
  }
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_FALSE(Exists("QueryMem.dbg"));
}

constexpr ULONG kAllocationOfLargestLength = 0x10001000;  // 0x0FFFFFFF + 16 in whole pages
bool FailLargestAllocation(std::size_t bytes) { return bytes == kAllocationOfLargestLength; }

// Above 0x0FFFFFFF bytes TgMalloc refuses with three parameters; at 0x0FFFFFFF it
// goes on to the system (here refused through the failure hook, so the exception
// comes from AllocMem with four). The allocator lock is let go before the
// exception: another thread allocates at once afterwards.
TEST_F(MemDebugTest, TheLengthLimitAndExhaustionRaiseTheOutOfMemoryException) {
  void* old = TgMalloc(nullptr, 10);
  struct Case {
    void* old;
    ULONG length;
    ULONG parameters;
  };
  PlatformSetAllocationFailureHook(&FailLargestAllocation);
  for (const Case c : {Case{nullptr, 0x10000000, 3}, Case{old, 0xFFFFFFFF, 3}, Case{nullptr, 0x0FFFFFFF, 4},
                       Case{old, 0x0FFFFFFF, 4}}) {
    CRecoveryGuard guard;
    if (TG_RECOVERY_POINT(guard) == 0) {
      TgMalloc(c.old, c.length);
      ADD_FAILURE() << "no exception for " << c.length;
    }
    const EXCEPTIONREPORTRECORD& report = guard.Caught();
    EXPECT_EQ(report.ExceptionNum, 0xC004FFFFu);
    EXPECT_EQ(report.fHandlerFlags, EH_NONCONTINUABLE);
    EXPECT_EQ(report.ExceptionAddress, nullptr);
    ASSERT_EQ(report.cParameters, c.parameters) << c.length;
    if (c.parameters == 3) {
      EXPECT_EQ(report.ExceptionInfo[0], Address(c.old));
      EXPECT_EQ(report.ExceptionInfo[1], c.length);
      EXPECT_EQ(report.ExceptionInfo[2], 1u);  // the debug switch
    } else {
      EXPECT_EQ(report.ExceptionInfo[0], 0u);
      EXPECT_EQ(report.ExceptionInfo[1], c.length);
      EXPECT_EQ(report.ExceptionInfo[2], kAllocationOfLargestLength);
      EXPECT_GE(report.ExceptionInfo[3], kAllocationOfLargestLength);  // the free memory let it try
    }
  }
  PlatformSetAllocationFailureHook(nullptr);
  EXPECT_EQ(TgQueryMem(old, "test"), 10u);  // the old block stays as it was
  EXPECT_EQ(LiveList(), std::vector<void*>{old});

  const auto start = std::chrono::steady_clock::now();
  std::thread other([] {
    void* p = TgMalloc(nullptr, 10);
    TgFree(&p);
  });
  other.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // the lock waits 60 s
  TgFree(&old);
  EXPECT_EQ(_TgMemListCount(), 0u);
}

// Without the length limit, a length near 4 GiB gives an allocation size beyond
// 32 bits: more than the free memory, so AllocMem refuses it (it does not wrap to
// a small block). The exception carries the length asked for, and the allocation
// size as 0xFFFFFFFF: the trap report keeps 32 bits of each parameter, where the
// size's low bits would read as a small request (0x1000 for 0xFFFFFFFF).
EXCEPTIONREPORTRECORD BigBlockRefusal(ULONG length) {
  CRecoveryGuard guard;
  if (TG_RECOVERY_POINT(guard) == 0) {
    TgBigMalloc(nullptr, length);
    ADD_FAILURE() << "no exception for " << length;
  }
  return guard.Caught();
}

TEST_F(MemDebugTest, ABigBlockBeyondThirtyTwoBitsIsRefusedNotWrapped) {
  for (const ULONG length : {ULONG{0xFFFFFFFF}, ULONG{0xFFFFFFF8}, ULONG{0xFFFFEFF1}}) {
    const EXCEPTIONREPORTRECORD report = BigBlockRefusal(length);
    EXPECT_EQ(report.ExceptionNum, 0xC004FFFFu);
    ASSERT_EQ(report.cParameters, 4u) << length;
    EXPECT_EQ(report.ExceptionInfo[0], 0u);
    EXPECT_EQ(report.ExceptionInfo[1], length);
    EXPECT_EQ(report.ExceptionInfo[2], std::uintptr_t{0xFFFFFFFF}) << length;
  }
  EXPECT_EQ(_TgMemListCount(), 0u);
}

TEST_F(MemDebugTest, BigBlocksAreNotListed) {
  void* big = TgBigMalloc(nullptr, 5000);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(Head(big)->allocSize, 8192u);
  EXPECT_TRUE(AllBytesAre(big, 5000, 0xFF));
  EXPECT_EQ(_TgMemListCount(), 0u);
  big = TgBigMalloc(big, 10000);
  EXPECT_TRUE(AllBytesAre(big, 10000, 0xFF));
  EXPECT_EQ(_TgMemListCount(), 0u);
  TgBigFree(&big);
  EXPECT_EQ(big, nullptr);
  EXPECT_FALSE(Exists("QueryMem.dbg"));
}

TEST_F(MemDebugTest, TheLogHoldsEveryResultOfTgMallocWhileItIsOn) {
  TgFreeMemLog();
  void* before = TgMalloc(nullptr, 8);  // not logged yet
  TgSetMemLog(1);
  void* first = TgMalloc(nullptr, 8);
  int local = 0;
  void* wild = TgMalloc(&local, 8);  // null, logged too
  void* moved = TgMalloc(first, 9000);
  TgSetMemLog(0);
  void* after = TgMalloc(nullptr, 8);
  ASSERT_EQ(_TgMemLogCount(), 3u);
  EXPECT_EQ(_TgMemLogEntry(0), first);
  EXPECT_EQ(_TgMemLogEntry(1), wild);
  EXPECT_EQ(wild, nullptr);
  EXPECT_EQ(_TgMemLogEntry(2), moved);
  TgFreeMemLog();
  EXPECT_EQ(_TgMemLogCount(), 0u);
  for (void* p : {before, moved, after}) TgFree(&p);
  EXPECT_EQ(_TgMemListCount(), 0u);
}

TEST(MemHelpers, FillSetMoveAndTheMemoryQuery) {
  unsigned char bytes[23];
  std::memset(bytes, 0, sizeof bytes);
  TgMemFill(bytes, 22, "abcdefgh", 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 23), std::string("abcdefghabcdefghabcdef\0", 23));
  TgMemFill(bytes, 3, "xyz", 0);  // no pattern: nothing
  EXPECT_EQ(bytes[0], 'a');
  TgMemMove(bytes + 2, bytes, 8);  // overlapping
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 10), "ababcdefgh");
  TgMemSet(bytes, 'z', 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), "zzzzc");

  void* base = nullptr;
  ASSERT_EQ(DosAllocMem(&base, 3 * 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  EXPECT_EQ(TgIfMem(static_cast<char*>(base) + 4096 + 100), 2u * 4096 - 100);
  ASSERT_EQ(DosFreeMem(base), NO_ERROR);
  EXPECT_EQ(TgIfMem(base), 0u);  // nothing mapped there now
  EXPECT_EQ(TgIfMem(reinterpret_cast<void*>(std::uintptr_t{8})), 0u);
  EXPECT_GT(TgMemAvail(), 0u);
}

// TgIfMem counts from the address itself to the end of its run of like pages, so
// a caller that reads that many bytes from the address stays inside memory.
TEST_F(MemDebugTest, TgIfMemCountsTheAccessibleBytesFromTheAddressItself) {
  constexpr ULONG kRw = PAG_COMMIT | PAG_READ | PAG_WRITE;
  void* onePage = nullptr;
  void* threePages = nullptr;
  void* freed = nullptr;
  ASSERT_EQ(DosAllocMem(&onePage, 4096, kRw), NO_ERROR);
  ASSERT_EQ(DosAllocMem(&threePages, 3 * 4096, kRw), NO_ERROR);
  auto* one = static_cast<unsigned char*>(onePage);
  auto* three = static_cast<unsigned char*>(threePages);
  ASSERT_EQ(DosSetMem(three + 2 * 4096, 4096, PAG_READ), NO_ERROR);  // the last page: a run of its own
  auto* block = static_cast<unsigned char*>(TgMalloc(nullptr, 10));
  auto* twoPageBlock = static_cast<unsigned char*>(TgMalloc(nullptr, 5000));
  ASSERT_EQ(DosAllocMem(&freed, 2 * 4096, kRw), NO_ERROR);
  ASSERT_EQ(DosFreeMem(freed), NO_ERROR);
  auto* gone = static_cast<unsigned char*>(freed);

  struct Case {
    const char* what;
    const void* address;
    ULONG accessible;
  };
  const Case cases[] = {
      {"page start", one, 4096},
      {"inside a page", one + 4000, 96},
      {"last byte", one + 4095, 1},
      {"start of a run of two pages", three, 2 * 4096},
      {"inside the first page of the run", three + 100, 2 * 4096 - 100},
      {"inside the second page of the run", three + 4096 + 100, 4096 - 100},
      {"last byte of the run", three + 2 * 4096 - 1, 1},
      {"inside the page after the run", three + 2 * 4096 + 10, 4096 - 10},
      {"a debug block", block, 4080},  // its bytes and the guard area behind them
      {"inside the guard of a debug block", block + 10, 4070},
      {"a debug block of two pages", twoPageBlock, 2 * 4096 - 16},
      {"a freed page", gone, 0},
      {"inside a freed page", gone + 4096 + 100, 0},
  };
  ULONG answers[std::size(cases)];
  for (std::size_t i = 0; i < std::size(cases); ++i) answers[i] = TgIfMem(cases[i].address);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(answers[i], cases[i].accessible) << cases[i].what;

  TgFree(&block);
  TgFree(&twoPageBlock);
  ASSERT_EQ(DosFreeMem(onePage), NO_ERROR);
  ASSERT_EQ(DosFreeMem(threePages), NO_ERROR);
}

}  // namespace

/*
 * Exercises the allocator with its debug switch off: plain blocks, null-like and wild pointers,
 * and running out of memory. Exhaustion is provoked by a platform hook that refuses one chosen
 * length. The exception this raises either returns control to a CRecoveryGuard, whose record is
 * then checked, or finds no guard and ends a child process. The hook, the new-handler, the debug
 * switch and the vector of noted records outlive a single call, so each is reset around the test
 * that uses it.
 */
#include "lib/Malloc/TgMalloc.h"
#include "lib/Malloc/TgOutOfMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lib/Trap/CRecoveryGuard.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/exceptions.h"
#include "platform/memory.h"

namespace {

// No other request here has this length, so small blocks can still be allocated while the hook is
// on. The match is exact: the tests rely on the hook seeing the length just as the caller gave it.
constexpr ULONG kFailingLength = 1234567;
bool FailOneLength(std::size_t bytes) { return bytes == kFailingLength; }

class Allocator : public testing::Test {
protected:
  static void SetUpTestSuite() { PlatformInstallDispatcher(); }
  // The threadsafe style starts the test binary afresh for a death test, so the child runs
  // SetUpTestSuite itself and has its own dispatcher.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Runs even when an ASSERT leaves a test early, so no later test inherits a failing hook.
  void TearDown() override { PlatformSetAllocationFailureHook(nullptr); }
};

TEST_F(Allocator, AllocatesReallocatesKeepingContentsAndReleasesWithLengthZero) {
  auto* block = static_cast<char*>(TgMalloc(nullptr, 16));
  ASSERT_NE(block, nullptr);
  // 15 characters and the terminator fill the 16 bytes exactly, which lets the string comparison
  // after growing find its end.
  std::memcpy(block, "fifteen chars..", 16);
  block = static_cast<char*>(TgMalloc(block, 100000));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "fifteen chars..");
  block = static_cast<char*>(TgMalloc(block, 4));
  // Cut to 4 bytes, the text has lost its terminator, so only raw bytes may be compared.
  EXPECT_EQ(std::memcmp(block, "fift", 4), 0);
  EXPECT_EQ(TgMalloc(block, 0), nullptr);  // released

  void* empty = TgMalloc(nullptr, 0);  // what the heap gives for 0 bytes
  TgFree(&empty);
  EXPECT_EQ(empty, nullptr);
}

TEST_F(Allocator, PointersOneToSixteenCountAsNull) {
  void* fresh = TgMalloc(reinterpret_cast<void*>(std::uintptr_t{8}), 100);
  ASSERT_NE(fresh, nullptr);
  std::memset(fresh, 0xAB, 100);
  TgFree(&fresh);
  EXPECT_EQ(fresh, nullptr);
  // Unlike a wild pointer, a null-like value is replaced by null although nothing is released.
  for (std::uintptr_t value : {std::uintptr_t{0}, std::uintptr_t{1}, std::uintptr_t{16}}) {
    void* variable = reinterpret_cast<void*>(value);
    TgFree(&variable);
    EXPECT_EQ(variable, nullptr);
  }
  void* zero = TgMalloc(reinterpret_cast<void*>(std::uintptr_t{16}), 0);  // as for null: the heap's 0 bytes
  TgFree(&zero);
  EXPECT_EQ(zero, nullptr);
}

// Pointers the allocator did not hand out: none reaches the heap.
TEST_F(Allocator, WildPointersNeverCrashOrCorruptTheHeap) {
  auto* block = static_cast<char*>(TgMalloc(nullptr, 64));
  std::memset(block, 'k', 64);
  int onStack = 0;
  void* unmapped = nullptr;
  ASSERT_EQ(DosAllocMem(&unmapped, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  ASSERT_EQ(DosFreeMem(unmapped), NO_ERROR);
  void* freed = TgMalloc(nullptr, 32);
  // TgFree sets the variable it is given to null, so the stale address needs a copy.
  void* freedCopy = freed;
  TgFree(&freed);

  struct Case {
    const char* kind;
    void* pointer;
  };
  const Case cases[] = {
      {"stack address", &onStack},
      {"unmapped address", unmapped},
      {"pointer into a block", block + 8},
      {"freed block", freedCopy},
      {"made-up address", reinterpret_cast<void*>(std::uintptr_t{0x7ABC00001230})},
  };
  for (const Case& c : cases) {
    void* variable = c.pointer;
    TgFree(&variable);
    EXPECT_EQ(variable, c.pointer) << c.kind;  // left as it was
    EXPECT_EQ(TgMalloc(c.pointer, 0), nullptr) << c.kind;
    void* fresh = TgMalloc(c.pointer, 48);  // rising tones, a new block
    ASSERT_NE(fresh, nullptr) << c.kind;
    EXPECT_NE(fresh, c.pointer) << c.kind;
    std::memset(fresh, 0, 48);
    TgFree(&fresh);
    EXPECT_EQ(fresh, nullptr) << c.kind;
  }
  EXPECT_EQ(onStack, 0);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 'k');
  // The block must still be releasable after the pointer 8 bytes into it was refused.
  void* owned = block;
  TgFree(&owned);
  EXPECT_EQ(owned, nullptr);
}

TEST_F(Allocator, ExhaustionRaisesTheOutOfMemoryExceptionWithOldPointerAndLength) {
  PlatformSetAllocationFailureHook(FailOneLength);
  void* kept = TgMalloc(nullptr, 10);
  std::memcpy(kept, "kept", 5);
  for (void* old : {static_cast<void*>(nullptr), kept}) {
    CRecoveryGuard guard;
    // The first pass gives 0 and enters the branch. The exception comes back to this point with
    // another value, so the failure line is reached only if TgMalloc returns.
    if (TG_RECOVERY_POINT(guard) == 0) {
      TgMalloc(old, kFailingLength);
      ADD_FAILURE() << "no exception";
    }
    const EXCEPTIONREPORTRECORD& report = guard.Caught();
    EXPECT_EQ(report.ExceptionNum, 0xC004FFFFu);
    EXPECT_EQ(report.fHandlerFlags, EH_NONCONTINUABLE);
    EXPECT_EQ(report.NestedExceptionReportRecord, nullptr);
    EXPECT_EQ(report.ExceptionAddress, nullptr);
    EXPECT_EQ(report.cParameters, 2u);
    EXPECT_EQ(report.ExceptionInfo[0], reinterpret_cast<std::uintptr_t>(old));
    EXPECT_EQ(report.ExceptionInfo[1], kFailingLength);
  }
  EXPECT_STREQ(static_cast<char*>(kept), "kept");  // a failed reallocation keeps the block
  TgFree(&kept);
  EXPECT_EQ(kept, nullptr);
}

// A C++ allocation that finds no memory ends the same way, never as an uncaught
// std::bad_alloc.
TEST_F(Allocator, AFailedCppAllocationRaisesTheSameException) {
#ifdef KLIPSTER_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocators refuse such a size themselves";
#else
  const std::new_handler before = std::set_new_handler(TgOutOfMemoryForNew);
  CRecoveryGuard guard;
  if (TG_RECOVERY_POINT(guard) == 0) {
    // 2^62 bytes exceed any address space, so this fails without the hook. operator new then calls
    // the handler, which must not return, or new would try again.
    void* block = ::operator new (std::size_t{1} << 62);
    ADD_FAILURE() << "an allocation of 4 EiB gave " << block;
  }
  // The handler is process-wide, so it is put back before the checks.
  std::set_new_handler(before);
  EXPECT_EQ(guard.Caught().ExceptionNum, 0xC004FFFFu);
  EXPECT_EQ(guard.Caught().fHandlerFlags, EH_NONCONTINUABLE);
#endif
}

// The records a trap report of the exhaustion would name, innermost first.
struct SeenRecord {
  std::string name;
  bool hasValues;
  std::uintptr_t values[4];
};
std::vector<SeenRecord> seen;
LONG NoteAllocatorRecords(EXCEPTIONREPORTRECORD*, std::uintptr_t, std::uintptr_t) {
  for (EXCEPTIONREGISTRATIONRECORD* r = PlatformChainHead(); r != nullptr; r = r->prev_structure) {
    // Only a record with this handler is a CTrapFrame, so the check must precede the cast.
    if (r->ExceptionHandler != TgTrapHandler) continue;
    auto* frame = static_cast<CTrapFrame*>(r);
    if (frame->Callback() != nullptr) break;  // the noting record: the allocator's lie inside it
    // Value counts from 1 and the array from 0: Value(3), the old pointer, lands in values[2].
    seen.push_back(
        {frame->Name(), frame->HasValues(), {frame->Value(1), frame->Value(2), frame->Value(3), frame->Value(4)}});
  }
  return 1;  // pass on to the guard
}

TEST_F(Allocator, ExhaustionIsSeenInsideTheAllocatorsRecordsWithOldPointerAndLength) {
  void* kept = TgMalloc(nullptr, 10);
  PlatformSetAllocationFailureHook(FailOneLength);
  seen.clear();
  {
    CRecoveryGuard guard;
    if (TG_RECOVERY_POINT(guard) == 0) {
      // Set up after the guard and therefore inside it, so its callback sees the chain before the
      // guard takes control.
      CTrapFrame noting(&NoteAllocatorRecords, 0, 0);
      TgMalloc(kept, kFailingLength);
    }
  }
  const auto old = reinterpret_cast<std::uintptr_t>(kept);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, "_TgMalloc");
  EXPECT_EQ(seen[1].name, "TgMalloc");
  for (const SeenRecord& record : seen) {
    EXPECT_TRUE(record.hasValues) << record.name;
    EXPECT_EQ(record.values[0], 0u) << record.name;
    EXPECT_EQ(record.values[1], 0u) << record.name;
    EXPECT_EQ(record.values[2], old) << record.name;
    EXPECT_EQ(record.values[3], kFailingLength) << record.name;
  }
  TgFree(&kept);
}

TEST_F(Allocator, ExhaustionThatNoRecordCatchesEndsTheProcess) {
  // The hook is set within the statement, so only the child process gets it.
  EXPECT_EXIT(
      {
        PlatformSetAllocationFailureHook(FailOneLength);
        TgMalloc(nullptr, kFailingLength);
      },
      testing::KilledBySignal(PLATFORM_SIGABRT), "");
}

TEST_F(Allocator, TheDebugSwitchStartsOffAndIsKept) {
  EXPECT_EQ(TgGetMemDebug(), 0u);
  TgSetMemDebug(1);
  EXPECT_EQ(TgGetMemDebug(), 1u);
  // Left on, the switch would put later tests in this process into debug mode.
  TgSetMemDebug(0);
  EXPECT_EQ(TgGetMemDebug(), 0u);
}

}  // namespace

/*
 * Drives the trap handler inside the test process. Tests lay CTrapFrame records or a
 * CRecoveryGuard on the thread's chain, then cause a real fault or signal, or call TgTrapHandler
 * directly with a made-up report, and check where control goes. Callbacks and the program's signal
 * handler write numbers into the shared order, so its contents show who was consulted and in what
 * sequence. The fixture installs the dispatcher once, before the first test, and resets order and
 * the command line for each test, because both outlive one. Faults meant to end the process run in
 * a death-test child.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "lib/Mem/CString.h"
#include "lib/Trap/CRecoveryGuard.h"
#include "lib/Trap/CTrapFrame.h"
#include "lib/Trap/TgTrapLock.h"
#include "platform/exceptions.h"
#include "platform/mustcomplete.h"
#include "platform/process.h"
#include "support/SignalNotes.h"

namespace {

// Faults on purpose, hidden from the optimiser and the sanitizers' checks.
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteNull() {
  // Both the pointer and what it points to are volatile: the compiler has to load the pointer and
  // carry out the store, and can't reason from a known null.
  volatile int* volatile p = nullptr;
  *p = 1;
}

// Takes the result of the division, so that the division can't be dropped as unused.
volatile int quotient = 0;
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
  // Volatile operands keep the division from being worked out at compile time.
  volatile int zero = 0;
  volatile int one = 1;
  quotient = one / zero;
}

// Uses up the stack by at least 512 bytes a call. Reading frame[0] after the inner call returns
// keeps this from being a tail call, which the compiler could turn into a loop that needs no
// stack.
__attribute__((noinline, no_sanitize("address", "undefined"))) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == 0x7FFFFFFF) return 0;  // never reached: the stack ends first
  return Recurse(depth + 1) + frame[0];
}
void OverflowTheStack() { Recurse(0); }

// Faults with two records on the chain and two must-complete sections open. Neither section is
// exited here, so a recovering guard has to put back the level as well as the chain: called at
// level 1, the fault happens at level 3 and the guard must return to 1.
void FaultInNestedFunctions(void (*fault)()) {
  CTrapFrame outer("Outer", 1, 2, 3, 4);
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
  {
    CTrapFrame inner("Inner");
    DosEnterMustComplete(&nesting);
    fault();
  }
}

// Written by record callbacks with their own id and by the program handler with 100 plus the
// signal number, so the two kinds can't be confused while the ids stay below 100.
testsupport::SignalNotes order;
LONG NoteAndPassOn(EXCEPTIONREPORTRECORD* report, std::uintptr_t id, std::uintptr_t) {
  order.Add(static_cast<int>(id));
  (void)report;
  // Any record with this callback lets the search go on: 1 becomes XCPT_CONTINUE_SEARCH in the
  // handler's answer.
  return 1;
}
// Returning 0 claims the exception, which the handler answers with XCPT_CONTINUE_EXECUTION.
LONG Resume(EXCEPTIONREPORTRECORD*, std::uintptr_t, std::uintptr_t) { return 0; }
void NoteProgramHandler(int signalNumber) { order.Add(100 + signalNumber); }

// Makes "klipster in <last>" the command line (just the program for null). The
// program lies in a folder where no trap report can be made, so the records'
// reports have no place and the faults are passed on.
void SetArguments(const char* last) {
  // Static, so the array outlives this call whether or not the platform keeps the pointer.
  static const char* argv[3];
  argv[0] = "/dev/null/klipster";
  argv[1] = "in";
  argv[2] = last;
  // For null the count is 1, so "in" and the null entry lie past the end and aren't arguments.
  PlatformSetCommandLine(last != nullptr ? 3 : 1, argv);
}

class TrapHandler : public testing::Test {
protected:
  static void SetUpTestSuite() { PlatformInstallDispatcher(); }
  void SetUp() override {
    // This style runs the test binary afresh for the child instead of only forking, which matters
    // in a process that also starts threads. The child passes through the fixture's set-up too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    order.Clear();
    SetArguments(nullptr);
  }
  void TearDown() override { SetArguments(nullptr); }
};

// One fault under a guard; in a function of its own, so that nothing of the
// caller's lives across the resume point.
void ExpectRecoveryWithChainAndLevelAsAtTheGuard(void (*fault)(), ULONG number) {
  // Lies outside the guard, so that the check of prev_structure below shows recovery removed the
  // records inside the guard and nothing further out.
  CTrapFrame function("Function");
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);  // the guard starts at level 1
  CRecoveryGuard guard;
  EXCEPTIONREGISTRATIONRECORD* atGuard = PlatformChainHead();
  // Volatile, so that the value is kept in memory and not in a register that the resume may set
  // back.
  volatile bool recovered = false;
  // Control comes past this point twice: first with 0, which runs the fault, then with another
  // value once the guard has caught it.
  if (TG_RECOVERY_POINT(guard) == 0) {
    FaultInNestedFunctions(fault);
  } else {
    recovered = true;
  }
  EXPECT_TRUE(recovered);
  EXPECT_EQ(guard.Caught().ExceptionNum, number);
  EXPECT_EQ(PlatformChainHead(), atGuard);
  EXPECT_EQ(atGuard->prev_structure, &function);
  EXPECT_EQ(PlatformMustCompleteDepth(), 1u);
  DosExitMustComplete(&nesting);
  EXPECT_EQ(PlatformMustCompleteDepth(), 0u);
}

TEST_F(TrapHandler, AFaultInAGuardReturnsToTheResumePointWithChainAndLevelAsAtTheGuard) {
  ExpectRecoveryWithChainAndLevelAsAtTheGuard(&WriteNull, XCPT_ACCESS_VIOLATION);
  ExpectRecoveryWithChainAndLevelAsAtTheGuard(&DivideByZero, XCPT_INTEGER_DIVIDE_BY_ZERO);
}

TEST_F(TrapHandler, AnAccessViolationReportsTheAddressAndAWrite) {
  CRecoveryGuard guard;
  if (TG_RECOVERY_POINT(guard) == 0) WriteNull();
  // Parameter 0 tells the kind of access, 1 for a write, and parameter 1 the address touched, here
  // 0.
  EXPECT_EQ(guard.Caught().cParameters, 2u);
  EXPECT_EQ(guard.Caught().ExceptionInfo[0], 1u);
  EXPECT_EQ(guard.Caught().ExceptionInfo[1], 0u);
  EXPECT_NE(guard.Caught().ExceptionAddress, nullptr);
}

TEST_F(TrapHandler, AfterARecoveryTheTrapLockIsFreeAndSignalsArriveAgain) {
  {
    CRecoveryGuard guard;
    if (TG_RECOVERY_POINT(guard) == 0) FaultInNestedFunctions(&WriteNull);
  }
  APIRET fromOther = 1;
  // Another thread has to ask: the lock is recursive, so this thread would get it even if the
  // recovery had left it held. A wait of 0 makes the request answer at once.
  std::thread([&] {
    fromOther = TgRequestTrapLock(0);
    if (fromOther == NO_ERROR) TgReleaseTrapLock();
  }).join();
  EXPECT_EQ(fromOther, NO_ERROR);

  // A must-complete section left open would hold the signal back, and order would still be empty
  // at the check.
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, NoteProgramHandler);
  PlatformRaiseSignal(PLATFORM_SIGINT);  // the sections of the guarded part are gone
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, nullptr);
  EXPECT_EQ(order.Get(), (std::vector<int>{100 + PLATFORM_SIGINT}));
}

// A handler running on the exhausted stack would have no room for its own frame. The overflow
// arrives as an access violation, not under a number of its own.
TEST_F(TrapHandler, AStackOverflowIsCaughtOnTheAlternateStack) {
  CRecoveryGuard guard;
  volatile bool recovered = false;
  if (TG_RECOVERY_POINT(guard) == 0) {
    OverflowTheStack();
  } else {
    recovered = true;
  }
  EXPECT_TRUE(recovered);
  EXPECT_EQ(guard.Caught().ExceptionNum, XCPT_ACCESS_VIOLATION);
}

TEST_F(TrapHandler, ALibraryThreadRecoversOnItsOwnChainAndDoesNotTakeSigint) {
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, NoteProgramHandler);
  // These live on the first thread's stack, so the resume on the other thread can't set them back.
  bool recovered = false;
  bool chainRestored = false;
  std::thread([&] {
    PlatformAttachThread();
    EXPECT_EQ(PlatformChainHead(), nullptr);  // a chain of its own
    {
      // The inner scope takes the guard off the chain before PlatformDetachThread is called.
      CRecoveryGuard guard;
      EXCEPTIONREGISTRATIONRECORD* atGuard = PlatformChainHead();
      if (TG_RECOVERY_POINT(guard) == 0) FaultInNestedFunctions(&WriteNull);
      recovered = guard.Caught().ExceptionNum == XCPT_ACCESS_VIOLATION;
      chainRestored = PlatformChainHead() == atGuard;
    }
    PlatformRaiseSignal(PLATFORM_SIGINT);  // blocked here: asynchronous signals go to the first thread
    PlatformDetachThread();
  }).join();
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, nullptr);
  EXPECT_TRUE(recovered);
  EXPECT_TRUE(chainRestored);
  EXPECT_TRUE(order.Get().empty());
}

TEST_F(TrapHandler, AFaultNoRecordHandlesEndsTheProcessByItsSignal) {
  // No guard stands here. The two named records find no place for a report and pass the fault on,
  // which leaves the signal's own effect to end the child.
  EXPECT_EXIT(FaultInNestedFunctions(&WriteNull), testing::KilledBySignal(PLATFORM_SIGSEGV), "");
  EXPECT_EXIT(FaultInNestedFunctions(&DivideByZero), testing::KilledBySignal(PLATFORM_SIGFPE), "");
}

TEST_F(TrapHandler, AThrownErrorAndATerminationNoticePassEveryRecordUntouched) {
  // Stays on the chain through the whole test; a 7 in order would mean its callback was run for
  // one of these codes.
  CTrapFrame catching(&NoteAndPassOn, 7, 0);
  for (ULONG code : {XCPT_LANGUAGE_THROW, XCPT_UNWIND, XCPT_PROCESS_TERMINATE}) {
    EXCEPTIONREPORTRECORD report{};
    report.ExceptionNum = code;
    EXPECT_EQ(TgTrapHandler(&report, &catching, nullptr), XCPT_CONTINUE_SEARCH);
  }
  EXPECT_TRUE(order.Get().empty());
  CString caught;
  try {
    CTrapFrame outer("Outer");
    CTrapFrame thrower("Thrower", 1, 2, 3, 4);
    // Unwinding destroys both inner records, which take themselves off the chain, so the head is
    // the catching record again afterwards.
    throw CString("error %lu", 42ul);
  } catch (CString error) {
    caught = error;
  }
  EXPECT_STREQ(caught.Text(), "error 42");
  EXPECT_TRUE(order.Get().empty());
  EXPECT_EQ(PlatformChainHead(), &catching);
}

TEST_F(TrapHandler, TheTrapLockExistsBeforeMainAndIsRecursiveForItsOwner) {
  // Gives what a different thread is told when it asks without waiting. It releases a lock it got,
  // so one probe doesn't disturb the next.
  auto fromOtherThread = [] {
    APIRET rc = 1;
    std::thread([&] {
      rc = TgRequestTrapLock(0);
      if (rc == NO_ERROR) TgReleaseTrapLock();
    }).join();
    return rc;
  };
  ASSERT_EQ(TgRequestTrapLock(0), NO_ERROR);
  // Two requests need two releases: after the first the count is still 1 and the other thread
  // times out.
  ASSERT_EQ(TgRequestTrapLock(0), NO_ERROR);
  EXPECT_EQ(fromOtherThread(), ERROR_TIMEOUT);
  TgReleaseTrapLock();
  EXPECT_EQ(fromOtherThread(), ERROR_TIMEOUT);  // still held once
  TgReleaseTrapLock();
  EXPECT_EQ(fromOtherThread(), NO_ERROR);
  TgReleaseTrapLock();  // not held: no effect
  EXPECT_EQ(fromOtherThread(), NO_ERROR);
}

TEST_F(TrapHandler, ACallbackDecidesBetweenResumingAndPassingOn) {
  // The handler is called directly with one record at a time, so the answer depends on that
  // record's callback and not on its neighbours in the chain.
  CTrapFrame passOn(&NoteAndPassOn, 5, 0);
  EXCEPTIONREPORTRECORD report{};
  report.ExceptionNum = XCPT_ACCESS_VIOLATION;
  EXPECT_EQ(TgTrapHandler(&report, &passOn, nullptr), XCPT_CONTINUE_SEARCH);
  EXPECT_EQ(order.Get(), (std::vector<int>{5}));
  CTrapFrame resume(&Resume, 0, 0);
  EXPECT_EQ(TgTrapHandler(&report, &resume, nullptr), XCPT_CONTINUE_EXECUTION);
  // A named record whose report finds no place passes the fault on.
  CTrapFrame named("Named");
  EXPECT_EQ(TgTrapHandler(&report, &named, nullptr), XCPT_CONTINUE_SEARCH);
}

TEST_F(TrapHandler, SigintPassesTheRecordsAndReachesTheProgramHandler) {
  CTrapFrame outer(&NoteAndPassOn, 1, 0);
  CTrapFrame inner(&NoteAndPassOn, 2, 0);
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, NoteProgramHandler);
  PlatformRaiseSignal(PLATFORM_SIGINT);
  EXPECT_EQ(order.Get(), (std::vector<int>{100 + PLATFORM_SIGINT}));  // records ignore signals

  order.Clear();
  // The word may follow other characters but must be followed by a blank or the end. The records
  // then act innermost first, hence 2 before 1.
  SetArguments("out/ExcSignal");  // with the word, the records act first
  PlatformRaiseSignal(PLATFORM_SIGINT);
  EXPECT_EQ(order.Get(), (std::vector<int>{2, 1, 100 + PLATFORM_SIGINT}));

  order.Clear();
  // The match is case-sensitive, so the records are passed over again. It also shows that the
  // command line in force at the signal counts, not the one at start.
  SetArguments("/excsignal");
  PlatformRaiseSignal(PLATFORM_SIGINT);
  EXPECT_EQ(order.Get(), (std::vector<int>{100 + PLATFORM_SIGINT}));
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, nullptr);
}

TEST_F(TrapHandler, SigintWithoutAProgramHandlerHasItsDefaultEffect) {
  // Without the word /ExcSignal the records are passed over, and with no program handler set the
  // signal's default action ends the child.
  EXPECT_EXIT(
      {
        CTrapFrame frame("main");
        CTrapFrame catching(&NoteAndPassOn, 1, 0);
        PlatformRaiseSignal(PLATFORM_SIGINT);
      },
      testing::KilledBySignal(PLATFORM_SIGINT), "");
}

#if defined(__x86_64__)
TEST_F(TrapHandler, ABreakpointARecordDoesNotActOnPausesAndResumes) {
  CTrapFrame frame("Function");
  // Makes the record leave breakpoints alone.
  frame.SetTrap(XCPT_BREAKPOINT, 0);
  int after = 0;
  // The processor reports int3 with the instruction pointer already behind it, so resuming goes on
  // with the next statement and doesn't hit the breakpoint again.
  asm volatile("int3");
  after = 1;
  EXPECT_EQ(after, 1);
}
#endif

}  // namespace

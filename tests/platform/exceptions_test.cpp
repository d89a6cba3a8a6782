#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/mustcomplete.h"
#include "platform/reason.h"
#include "support/SignalNotes.h"

namespace {

testsupport::SignalNotes order;

// A record that notes its place in the consultation and answers as told.
struct NotingRecord : EXCEPTIONREGISTRATIONRECORD {
  // The links are filled in before the record is registered, because a delivery may use it from
  // then on.
  NotingRecord(int id, ULONG answer) : id(id), answer(answer) {
    prev_structure = nullptr;
    ExceptionHandler = &Handle;
    DosSetExceptionHandler(this);
  }
  ~NotingRecord() { DosUnsetExceptionHandler(this); }
  // Static, since the chain stores a plain function pointer. The record itself comes back as the
  // base pointer and is cast down to reach its fields.
  static ULONG Handle(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* self, CONTEXTRECORD*) {
    auto* record = static_cast<NotingRecord*>(self);
    order.Add(record->id);
    record->seen = report->ExceptionNum;
    return record->answer;
  }
  int id;
  ULONG answer;
  // Stays 0 as long as the record is not consulted, which tests use to prove it was passed over.
  ULONG seen = 0;
};

// Adding 100 keeps signal notes apart from the small record ids in the same list.
void NoteProgramHandler(int signalNumber) { order.Add(100 + signalNumber); }

class Exceptions : public testing::Test {
protected:
  // Runs once before the first test of the suite, and again in the child of a threadsafe death
  // test, which starts the test program anew.
  static void SetUpTestSuite() { PlatformInstallDispatcher(); }
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    order.Clear();
  }
};

TEST_F(Exceptions, ChainLinksInnermostFirstAndUnlinksFromAnyPlace) {
  EXCEPTIONREGISTRATIONRECORD* before = PlatformChainHead();
  {
    NotingRecord outer(1, XCPT_CONTINUE_SEARCH);
    NotingRecord middle(2, XCPT_CONTINUE_SEARCH);
    NotingRecord inner(3, XCPT_CONTINUE_SEARCH);
    EXPECT_EQ(PlatformChainHead(), &inner);
    EXPECT_EQ(inner.prev_structure, &middle);
    // Taking out the middle record must relink its inner neighbour to the outer one. A second
    // removal finds nothing on the chain and is refused.
    EXPECT_EQ(DosUnsetExceptionHandler(&middle), NO_ERROR);
    EXPECT_EQ(inner.prev_structure, &outer);
    EXPECT_EQ(DosUnsetExceptionHandler(&middle), ERROR_INVALID_PARAMETER);
    DosSetExceptionHandler(&middle);  // so its destructor finds it again
    DosUnsetExceptionHandler(&middle);
    // The record is now the head, giving the order 2, 3, 1. The destructors run in the order 3, 2,
    // 1, so the first one again unlinks from the middle of the chain.
    DosSetExceptionHandler(&middle);
  }
  EXPECT_EQ(PlatformChainHead(), before);
}

TEST_F(Exceptions, RaiseConsultsInnermostFirstAndStopsAtContinueExecution) {
  NotingRecord outer(1, XCPT_CONTINUE_SEARCH);
  NotingRecord stopper(2, XCPT_CONTINUE_EXECUTION);
  NotingRecord inner(3, XCPT_CONTINUE_SEARCH);
  EXCEPTIONREPORTRECORD report{};
  report.ExceptionNum = 0xE0001234u;
  EXPECT_EQ(DosRaiseException(&report), NO_ERROR);
  // Record 3 passes the exception on and record 2 stops the search, so record 1 is never asked.
  EXPECT_EQ(order.Get(), (std::vector<int>{3, 2}));
  EXPECT_EQ(inner.seen, 0xE0001234u);
  EXPECT_EQ(outer.seen, 0u);
}

// The refusal is written to standard error by the record, so the death test sees it.
ULONG ContinueAndTellWhat(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD*, CONTEXTRECORD*) {
  // The refusal arrives as a second exception that carries the original report nested in it. Both
  // are checked, so the text appears only for a refused out-of-memory.
  if (report->ExceptionNum == XCPT_NONCONTINUABLE_EXCEPTION && report->NestedExceptionReportRecord != nullptr &&
      report->NestedExceptionReportRecord->ExceptionNum == XCPT_OUT_OF_MEMORY) {
    std::fputs("refused continuation of out-of-memory\n", stderr);
  }
  // Continuing is answered to the refusal as well, so the test also covers a record that will not
  // give in.
  return XCPT_CONTINUE_EXECUTION;
}

void RaiseOutOfMemoryUnderAContinuingRecord() {
  EXCEPTIONREGISTRATIONRECORD record{nullptr, &ContinueAndTellWhat};
  DosSetExceptionHandler(&record);
  EXCEPTIONREPORTRECORD report{};
  report.ExceptionNum = XCPT_OUT_OF_MEMORY;
  report.fHandlerFlags = EH_NONCONTINUABLE;
  DosRaiseException(&report);
  // This text would follow the refusal on standard error and break the death test's pattern, which
  // ends in an anchor.
  std::fputs("returned to the raiser\n", stderr);
}

TEST_F(Exceptions, ANonContinuableExceptionThatARecordContinuesNeverReturnsToTheRaiser) {
  EXPECT_EXIT(RaiseOutOfMemoryUnderAContinuingRecord(), testing::KilledBySignal(PLATFORM_SIGABRT),
              "refused continuation of out-of-memory\n$");
}

TEST_F(Exceptions, AContinuableExceptionPassedOnReturnsANonContinuableOneAborts) {
  NotingRecord only(1, XCPT_CONTINUE_SEARCH);
  EXCEPTIONREPORTRECORD report{};
  report.ExceptionNum = 0xE0001234u;
  // With no record handling it, a continuable exception simply returns to the raiser, and that
  // counts as success.
  EXPECT_EQ(DosRaiseException(&report), NO_ERROR);
  EXPECT_EQ(order.Get(), (std::vector<int>{1}));
  // The same report is raised again with only the flag changed, so the flag alone decides between
  // returning and aborting.
  report.fHandlerFlags = EH_NONCONTINUABLE;
  EXPECT_EXIT(DosRaiseException(&report), testing::KilledBySignal(PLATFORM_SIGABRT), "");
}

TEST_F(Exceptions, ASignalPassesTheRecordsThenReachesTheProgramHandler) {
  NotingRecord outer(1, XCPT_CONTINUE_SEARCH);
  NotingRecord inner(2, XCPT_CONTINUE_SEARCH);
  PlatformSetProgramSignalHandler(PLATFORM_SIGTERM, NoteProgramHandler);
  PlatformRaiseSignal(PLATFORM_SIGTERM);
  // Takes the handler away again, so that later tests do not run with it.
  PlatformSetProgramSignalHandler(PLATFORM_SIGTERM, nullptr);
  EXPECT_EQ(order.Get(), (std::vector<int>{2, 1, 100 + PLATFORM_SIGTERM}));
  EXPECT_EQ(inner.seen, XCPT_SIGNAL);
  EXPECT_EQ(PlatformSetProgramSignalHandler(PLATFORM_SIGSEGV, NoteProgramHandler), nullptr);
}

TEST_F(Exceptions, ASignalARecordContinuesNeverReachesTheProgramHandler) {
  NotingRecord stopper(1, XCPT_CONTINUE_EXECUTION);
  PlatformSetProgramSignalHandler(PLATFORM_SIGHUP, NoteProgramHandler);
  PlatformRaiseSignal(PLATFORM_SIGHUP);
  PlatformSetProgramSignalHandler(PLATFORM_SIGHUP, nullptr);
  EXPECT_EQ(order.Get(), (std::vector<int>{1}));
}

// Once blocked for good, an asynchronous signal stays pending: neither the
// program handler nor its default effect comes, also across a must-complete
// section, and the process ends with its own status.
TEST_F(Exceptions, SignalsBlockedForGoodStayPendingToTheEnd) {
  // One signal has a program handler and the other has none, which covers both ways a signal could
  // get through. A handler that ran leaves a note and gives status 8; a default effect ends the
  // child by signal instead of by exit. Only status 7 passes.
  EXPECT_EXIT(
      {
        PlatformSetProgramSignalHandler(PLATFORM_SIGINT, NoteProgramHandler);
        PlatformBlockAsynchronousSignals();
        PlatformRaiseSignal(PLATFORM_SIGINT);
        PlatformRaiseSignal(PLATFORM_SIGTERM);
        ULONG nesting = 0;
        DosEnterMustComplete(&nesting);
        DosExitMustComplete(&nesting);
        std::_Exit(order.Get().empty() ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
}

TEST_F(Exceptions, WithoutAProgramHandlerASignalHasItsDefaultEffect) {
  // Tried with a record that passes the signal on, and below with no record of this test on the
  // chain; both must end by the signal itself.
  EXPECT_EXIT(
      {
        NotingRecord only(1, XCPT_CONTINUE_SEARCH);
        PlatformRaiseSignal(PLATFORM_SIGINT);
      },
      testing::KilledBySignal(PLATFORM_SIGINT), "");
  EXPECT_EXIT(PlatformRaiseSignal(PLATFORM_SIGQUIT), testing::KilledBySignal(PLATFORM_SIGQUIT), "");
}

// Once the broken pipe is ignored, SIGPIPE ends nothing: a raised one is lost, and
// a write to a pipe whose reader has gone returns a write error, its reason the
// broken pipe, so output into a closed pipe does not stop a copy.
TEST_F(Exceptions, BrokenPipeCanBeIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_DFL);  // not ignored already by whoever started the test
        PlatformIgnoreBrokenPipe();
        PlatformRaiseSignal(PLATFORM_SIGPIPE);
        int ends[2];
        if (pipe(ends) != 0) std::_Exit(2);
        close(ends[0]);
        ULONG written = 1;
        const APIRET rc = DosWrite(static_cast<HFILE>(ends[1]), "x", 1, &written);
        std::fprintf(stderr, "rc %u (%s), %u bytes written\n", static_cast<unsigned>(rc),
                     PlatformErrorReason(rc, PlatformFileErrorNumber()), static_cast<unsigned>(written));
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "rc 29 \\(Broken pipe\\), 0 bytes written");
}

// A record that keeps what it was given and the delivery number it saw.
struct KeepingRecord : EXCEPTIONREGISTRATIONRECORD {
  explicit KeepingRecord(ULONG answer) : answer(answer) {
    prev_structure = nullptr;
    ExceptionHandler = &Handle;
    DosSetExceptionHandler(this);
  }
  ~KeepingRecord() { DosUnsetExceptionHandler(this); }
  static ULONG Handle(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* self, CONTEXTRECORD* context) {
    auto* record = static_cast<KeepingRecord*>(self);
    record->number = report->ExceptionNum;
    // Copied by value, so the test can examine the registers after the delivery is over.
    record->context = *context;
    // The remainder keeps the index inside the array: a fifth delivery would overwrite entry 0,
    // while the counter goes on.
    record->deliveries[record->seen++ % 4] = PlatformDeliveryNumber();
    if (record->nested != nullptr) {
      void (*nested)() = record->nested;
      // Cleared before the call, because the nested raise enters this same function again and
      // would otherwise recurse without end.
      record->nested = nullptr;
      nested();
      // Read once the nested delivery is over, to see whether the outer number is back in force.
      record->afterNested = PlatformDeliveryNumber();
    }
    return record->answer;
  }
  ULONG answer;
  ULONG number = 0;
  CONTEXTRECORD context{};
  std::uint64_t deliveries[4] = {};
  int seen = 0;
  void (*nested)() = nullptr;
  std::uint64_t afterNested = 0;
};

// Kept out of line so that it has an address and a frame of its own, on which the instruction and
// stack pointer checks below depend.
__attribute__((noinline)) void RaiseUserException() {
  EXCEPTIONREPORTRECORD report{};
  report.ExceptionNum = 0xE0000001u;
  DosRaiseException(&report);
}

TEST_F(Exceptions, EachDeliveryHasItsOwnNumberWhichEveryRecordOfItSees) {
  // Outside a delivery the number is 0, here and again at the end, so 0 cannot stand for a real
  // delivery.
  EXPECT_EQ(PlatformDeliveryNumber(), 0u);
  KeepingRecord outer(XCPT_CONTINUE_SEARCH);
  KeepingRecord inner(XCPT_CONTINUE_SEARCH);
  RaiseUserException();
  PlatformSetProgramSignalHandler(PLATFORM_SIGTERM, NoteProgramHandler);
  PlatformRaiseSignal(PLATFORM_SIGTERM);
  PlatformSetProgramSignalHandler(PLATFORM_SIGTERM, nullptr);
  ASSERT_EQ(inner.seen, 2);
  ASSERT_EQ(outer.seen, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(inner.deliveries[i], 0u);
    // Entry 0 belongs to the raised exception and entry 1 to the signal; both records must agree
    // on each.
    EXPECT_EQ(outer.deliveries[i], inner.deliveries[i]);
  }
  EXPECT_NE(inner.deliveries[0], inner.deliveries[1]);
  EXPECT_EQ(PlatformDeliveryNumber(), 0u);
}

TEST_F(Exceptions, ADeliveryInsideAHandlerIsANewOneAndTheOuterNumberComesBack) {
  KeepingRecord record(XCPT_CONTINUE_SEARCH);
  record.nested = &RaiseUserException;
  // The outer delivery fills entry 0 and then raises again from inside the handler, which fills
  // entry 1 before the first call returns.
  RaiseUserException();
  ASSERT_EQ(record.seen, 2);
  // The nested delivery reached the record first and had a number of its own.
  EXPECT_NE(record.deliveries[1], record.deliveries[0]);
  EXPECT_EQ(record.afterNested, record.deliveries[0]);
}

#if defined(__x86_64__)
// The breakpoint is resumed after int3; ST(0) holds 1.0 meanwhile.
__attribute__((noinline)) std::uintptr_t BreakWithOneOnTheFloatStack() {
  std::uintptr_t here = 0;
  // The address taken is that of fld1, which is two bytes long, with the one-byte int3 behind it.
  // The saved instruction pointer is therefore the address plus 3. The final fstp pops the 1.0, so
  // the function returns with the x87 stack as it found it.
  asm volatile("lea 0(%%rip), %0\n\tfld1\n\tint3\n\tfstp %%st(0)" : "=r"(here) : : "memory");
  return here;
}

TEST_F(Exceptions, AFaultsContextHoldsTheRegistersAndTheX87State) {
  // The record must answer with continuation, so that execution goes on behind the int3 and the
  // function returns.
  KeepingRecord record(XCPT_CONTINUE_EXECUTION);
  const std::uintptr_t before = BreakWithOneOnTheFloatStack();
  ASSERT_EQ(record.number, XCPT_BREAKPOINT);
  const CONTEXTRECORD& c = record.context;
  EXPECT_EQ(c.ContextFlags, CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS | CONTEXT_FLOATING_POINT);
  EXPECT_GT(c.ctx_RegEip, before);  // just behind the int3
  EXPECT_LT(c.ctx_RegEip, before + 16);
  EXPECT_EQ(c.ctx_SegCs, 0x33u);  // the 64-bit user code segment
  EXPECT_EQ(c.ctx_SegDs, 0u);
  EXPECT_EQ(c.ctx_SegEs, 0u);
  // The mask leaves out bits 6, 7 and 13 to 15, so both sides compare as 0x033F.
  EXPECT_EQ(c.ctx_env[0] & 0x1F3F, 0x037Fu & 0x1F3F);  // control word: exceptions masked, extended precision
  // Each register has two tag bits: the top pair 00 means in use, and the fourteen ones below mark
  // seven empty registers.
  EXPECT_EQ(c.ctx_env[2], 0x3FFFu);                    // register 7 (the top after one push) in use, the others empty
  EXPECT_EQ(c.ctx_env[4], 0u);                         // the selector words
  EXPECT_EQ(c.ctx_env[6], 0u);
  const BYTE one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};  // 1.0: significand 1.000..., exponent 0x3FFF
  EXPECT_EQ(std::memcmp(c.ctx_fpregs, one, 10), 0);
}

// Calls the raiser from a frame of its own and notes where one of its locals
// lies: the raiser's stack is just below.
volatile std::uintptr_t raiserLocal = 0;
__attribute__((noinline)) void RaiseFromAFrameOfItsOwn() {
  volatile int local = 0;
  raiserLocal = reinterpret_cast<std::uintptr_t>(&local);
  RaiseUserException();
  // A write after the call keeps the call from becoming a tail jump, so this frame still exists
  // while the exception is raised.
  local = 1;
}

TEST_F(Exceptions, RaisingGivesTheRaisersInstructionAndStackPointer) {
  KeepingRecord record(XCPT_CONTINUE_SEARCH);
  RaiseFromAFrameOfItsOwn();
  const CONTEXTRECORD& c = record.context;
  EXPECT_NE(c.ContextFlags & CONTEXT_CONTROL, 0u);
  EXPECT_NE(c.ContextFlags & CONTEXT_FLOATING_POINT, 0u);
  // The instruction behind the call, inside the raiser.
  const auto raiser = reinterpret_cast<std::uintptr_t>(&RaiseUserException);
  EXPECT_GT(c.ctx_RegEip, raiser);
  // Assumes that the raiser's code is shorter than 256 bytes.
  EXPECT_LT(c.ctx_RegEip, raiser + 256);
  // The raiser's stack pointer: at or below its locals, within its frame.
  EXPECT_LE(c.ctx_RegEsp, raiserLocal);
  // The subtraction is unsigned, so a stack pointer above the local would wrap to a huge value and
  // fail here too.
  EXPECT_LT(raiserLocal - c.ctx_RegEsp, 4096u);
  EXPECT_EQ(c.ctx_SegCs, 0x33u);
  EXPECT_EQ(c.ctx_env[0] & 0x1F3F, 0x037Fu & 0x1F3F);
}
#endif

TEST_F(Exceptions, ExitProcessEndsWithTheStatusAtOnce) {
  EXPECT_EXIT(PlatformExitProcess(130), testing::ExitedWithCode(130), "");
}

}  // namespace

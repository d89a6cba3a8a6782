#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/mustcomplete.h"
#include "support/SignalNotes.h"

namespace {

testsupport::SignalNotes order;

// A record that notes its place in the consultation and answers as told.
struct NotingRecord : EXCEPTIONREGISTRATIONRECORD {
  NotingRecord(int id, ULONG answer) : id(id), answer(answer) {
    prev_structure = nullptr;
    ExceptionHandler = &Handle;
    DosSetExceptionHandler(this);
  }
  ~NotingRecord() { DosUnsetExceptionHandler(this); }
  static ULONG Handle(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* self, CONTEXTRECORD*) {
    auto* record = static_cast<NotingRecord*>(self);
    order.Add(record->id);
    record->seen = report->ExceptionNum;
    return record->answer;
  }
  int id;
  ULONG answer;
  ULONG seen = 0;
};

void NoteProgramHandler(int signalNumber) { order.Add(100 + signalNumber); }

class Exceptions : public testing::Test {
protected:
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
    EXPECT_EQ(DosUnsetExceptionHandler(&middle), NO_ERROR);
    EXPECT_EQ(inner.prev_structure, &outer);
    EXPECT_EQ(DosUnsetExceptionHandler(&middle), ERROR_INVALID_PARAMETER);
    DosSetExceptionHandler(&middle);  // so its destructor finds it again
    DosUnsetExceptionHandler(&middle);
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
  EXPECT_EQ(order.Get(), (std::vector<int>{3, 2}));
  EXPECT_EQ(inner.seen, 0xE0001234u);
  EXPECT_EQ(outer.seen, 0u);
}

// The refusal is written to standard error by the record, so the death test sees it.
ULONG ContinueAndTellWhat(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD*, CONTEXTRECORD*) {
  if (report->ExceptionNum == XCPT_NONCONTINUABLE_EXCEPTION && report->NestedExceptionReportRecord != nullptr &&
      report->NestedExceptionReportRecord->ExceptionNum == XCPT_OUT_OF_MEMORY) {
    std::fputs("refused continuation of out-of-memory\n", stderr);
  }
  return XCPT_CONTINUE_EXECUTION;
}

void RaiseOutOfMemoryUnderAContinuingRecord() {
  EXCEPTIONREGISTRATIONRECORD record{nullptr, &ContinueAndTellWhat};
  DosSetExceptionHandler(&record);
  EXCEPTIONREPORTRECORD report{};
  report.ExceptionNum = XCPT_OUT_OF_MEMORY;
  report.fHandlerFlags = EH_NONCONTINUABLE;
  DosRaiseException(&report);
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
  EXPECT_EQ(DosRaiseException(&report), NO_ERROR);
  EXPECT_EQ(order.Get(), (std::vector<int>{1}));
  report.fHandlerFlags = EH_NONCONTINUABLE;
  EXPECT_EXIT(DosRaiseException(&report), testing::KilledBySignal(PLATFORM_SIGABRT), "");
}

TEST_F(Exceptions, ASignalPassesTheRecordsThenReachesTheProgramHandler) {
  NotingRecord outer(1, XCPT_CONTINUE_SEARCH);
  NotingRecord inner(2, XCPT_CONTINUE_SEARCH);
  PlatformSetProgramSignalHandler(PLATFORM_SIGTERM, NoteProgramHandler);
  PlatformRaiseSignal(PLATFORM_SIGTERM);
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

TEST_F(Exceptions, WithoutAProgramHandlerASignalHasItsDefaultEffect) {
  EXPECT_EXIT(
      {
        NotingRecord only(1, XCPT_CONTINUE_SEARCH);
        PlatformRaiseSignal(PLATFORM_SIGINT);
      },
      testing::KilledBySignal(PLATFORM_SIGINT), "");
  EXPECT_EXIT(PlatformRaiseSignal(PLATFORM_SIGQUIT), testing::KilledBySignal(PLATFORM_SIGQUIT), "");
}

TEST_F(Exceptions, BrokenPipeCanBeIgnored) {
  PlatformIgnoreBrokenPipe();
  PlatformRaiseSignal(PLATFORM_SIGPIPE);  // would end the process otherwise
  SUCCEED();
}

TEST_F(Exceptions, ExitProcessEndsWithTheStatusAtOnce) {
  EXPECT_EXIT(PlatformExitProcess(130), testing::ExitedWithCode(130), "");
}

}  // namespace

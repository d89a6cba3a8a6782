#include "platform/mustcomplete.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/exceptions.h"
#include "platform/info.h"
#include "platform/jump.h"
#include "platform/thread.h"
#include "support/SignalNotes.h"

namespace {

std::atomic<int> interrupts{0};
void CountInterrupt(int) { ++interrupts; }

testsupport::SignalNotes arrivals;
void NoteArrival(int signalNumber) {
  arrivals.Add(signalNumber);
  errno = 0;  // the dispatcher gives the interrupted code its errno back
}

const int kAsynchronous[] = {PLATFORM_SIGINT, PLATFORM_SIGTERM, PLATFORM_SIGQUIT, PLATFORM_SIGHUP};

// The four signals noted by a program handler; the handlers are taken away again.
class HeldBack : public testing::Test {
protected:
  static void SetUpTestSuite() { PlatformInstallDispatcher(); }
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    arrivals.Clear();
    for (int s : kAsynchronous) PlatformSetProgramSignalHandler(s, NoteArrival);
  }
  void TearDown() override {
    for (int s : kAsynchronous) PlatformSetProgramSignalHandler(s, nullptr);
  }
};

TEST(MustComplete, ReportsTheLevelAndRefusesToLeaveWhenNotInside) {
  ULONG nesting = 99;
  // The refused exit still writes the level: 99 is replaced by 0.
  EXPECT_EQ(DosExitMustComplete(&nesting), ERROR_ALREADY_RESET);
  EXPECT_EQ(nesting, 0u);
  EXPECT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 1u);
  EXPECT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 2u);
  EXPECT_EQ(PlatformMustCompleteDepth(), 2u);
  EXPECT_EQ(DosExitMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 1u);
  EXPECT_EQ(DosExitMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 0u);
  EXPECT_EQ(PlatformMustCompleteDepth(), 0u);
}

TEST(MustComplete, HoldsBackSigintUntilTheOutermostSectionEnds) {
  PlatformInstallDispatcher();
  PlatformSignalHandler previous = PlatformSetProgramSignalHandler(PLATFORM_SIGINT, CountInterrupt);
  interrupts = 0;
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
  DosEnterMustComplete(&nesting);
  PlatformRaiseSignal(PLATFORM_SIGINT);
  EXPECT_EQ(interrupts.load(), 0);
  DosExitMustComplete(&nesting);
  // One exit brings the level from 2 to 1, which is still inside, so the signal stays pending.
  EXPECT_EQ(interrupts.load(), 0);
  DosExitMustComplete(&nesting);
  // The handler has run by the time the outermost exit returns, so no wait is needed here.
  EXPECT_EQ(interrupts.load(), 1);

  PlatformRaiseSignal(PLATFORM_SIGINT);  // outside any section: at once
  EXPECT_EQ(interrupts.load(), 2);
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, previous);
}

// Each signal, however often it comes inside nested sections, arrives once, when
// the outermost one ends; the code that left the section finds its errno as it was.
TEST_F(HeldBack, EachSignalArrivesOnceAfterTheOutermostSection) {
  for (int s : kAsynchronous) {
    arrivals.Clear();
    ULONG nesting = 0;
    DosEnterMustComplete(&nesting);
    PlatformRaiseSignal(s);
    DosEnterMustComplete(&nesting);
    PlatformRaiseSignal(s);
    PlatformRaiseSignal(s);
    DosExitMustComplete(&nesting);
    EXPECT_TRUE(arrivals.Get().empty()) << s;
    errno = EBADF;
    DosExitMustComplete(&nesting);
    EXPECT_EQ(errno, EBADF) << s;
    EXPECT_EQ(arrivals.Get(), std::vector<int>{s});
    DosEnterMustComplete(&nesting);  // nothing left over for the next section
    DosExitMustComplete(&nesting);
    EXPECT_EQ(arrivals.Get(), std::vector<int>{s});
  }
}

// Several signals held back arrive in ascending numbers, as pending ones would.
TEST_F(HeldBack, SeveralSignalsArriveInAscendingNumbers) {
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
  PlatformRaiseSignal(PLATFORM_SIGTERM);
  PlatformRaiseSignal(PLATFORM_SIGQUIT);
  PlatformRaiseSignal(PLATFORM_SIGHUP);
  PlatformRaiseSignal(PLATFORM_SIGINT);
  DosExitMustComplete(&nesting);
  EXPECT_EQ(arrivals.Get(), (std::vector<int>{PLATFORM_SIGHUP, PLATFORM_SIGINT, PLATFORM_SIGQUIT, PLATFORM_SIGTERM}));
}

// A signal sent to the thread while it waits inside a section neither ends nor
// shortens the wait: the event wait returns the post, the sleep lasts its time,
// and the signal arrives after the section.
TEST_F(HeldBack, ASignalDuringAWaitInsideASectionLeavesTheWaitAlone) {
  HEV event = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &event, 0, false), NO_ERROR);
  const pthread_t waiter = pthread_self();
  struct Case {
    const char* what;
    bool post;  // the helper posts the event after the signal
  };
  for (const Case& c : {Case{"event wait", true}, Case{"sleep", false}}) {
    arrivals.Clear();
    ULONG nesting = 0;
    DosEnterMustComplete(&nesting);
    std::thread helper([&] {
      PlatformSleepMs(50);
      pthread_kill(waiter, PLATFORM_SIGINT);
      PlatformSleepMs(50);
      if (c.post) DosPostEventSem(event);
    });
    const ULONG start = DosQueryMsCount();
    if (c.post) {
      EXPECT_EQ(DosWaitEventSem(event, 10000), NO_ERROR) << c.what;
    } else {
      EXPECT_EQ(DosSleep(300), NO_ERROR) << c.what;
      EXPECT_GE(DosQueryMsCount() - start, 300u) << c.what;
    }
    helper.join();
    EXPECT_TRUE(arrivals.Get().empty()) << c.what;
    DosExitMustComplete(&nesting);
    EXPECT_EQ(arrivals.Get(), std::vector<int>{PLATFORM_SIGINT}) << c.what;
  }
  DosCloseEventSem(event);
}

// A recovery jump that puts the level back to 0 delivers what the sections it
// leaves held back.
TEST_F(HeldBack, PuttingBackTheLevelOfNoSectionDeliversTheHeldBackSignal) {
  const PlatformThreadState outside = PlatformSaveThreadState();
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
  DosEnterMustComplete(&nesting);
  PlatformRaiseSignal(PLATFORM_SIGTERM);
  const PlatformThreadState inside = PlatformSaveThreadState();
  DosExitMustComplete(&nesting);
  PlatformRestoreThreadState(inside);  // still inside a section: held back
  EXPECT_TRUE(arrivals.Get().empty());
  PlatformRestoreThreadState(outside);
  EXPECT_EQ(PlatformMustCompleteDepth(), 0u);
  EXPECT_EQ(arrivals.Get(), std::vector<int>{PLATFORM_SIGTERM});
}

// Without a program handler the signal's default effect ends the process, but only
// once the section is over: what the section wrote after the signal is there.
// Before the dispatcher is installed the section holds the signal back as well.
TEST(HeldBackDefault, WithoutAProgramHandlerTheProcessEndsAfterTheSection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool dispatcher : {true, false}) {
    for (int s : {PLATFORM_SIGTERM, PLATFORM_SIGHUP}) {
      EXPECT_EXIT(
          {
            std::signal(s, SIG_DFL);  // not ignored by whoever started the test
            if (dispatcher) PlatformInstallDispatcher();
            ULONG nesting = 0;
            DosEnterMustComplete(&nesting);
            PlatformRaiseSignal(s);
            std::fputs("section complete\n", stderr);
            DosExitMustComplete(&nesting);
            std::fputs("after the section\n", stderr);
            std::_Exit(0);
          },
          testing::KilledBySignal(s), "section complete\n$")
          << (dispatcher ? "with" : "without") << " the dispatcher, signal " << s;
    }
  }
}

}  // namespace

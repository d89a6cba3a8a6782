// Thread start and end of the library: arguments, the thread-number variable,
// TgKillThread's time-outs and results, must-complete sections, and what a killed
// thread leaves behind.
#include "lib/Thread/TgThread.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>

#include "lib/Mem/CMem.h"
#include "lib/Mem/CString.h"
#include "lib/Mem/CWord.h"
#include "lib/Thread/CMustComplete.h"
#include "lib/Thread/CSem.h"
#include "lib/Trap/CRecoveryGuard.h"
#include "platform/event.h"
#include "platform/exceptions.h"
#include "platform/mustcomplete.h"
#include "platform/mutex.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {

// Needs no atomic access: the test reads it only after TgKillThread has reported the end of the
// thread that wrote it.
std::array<std::uintptr_t, 7> g_received{};
std::atomic<int> g_calls{0};

void NoArguments() { ++g_calls; }

void SevenArguments(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t e,
                    std::uintptr_t f, std::uintptr_t g) {
  g_received = {a, b, c, d, e, f, g};
  ++g_calls;
}

// Asks at compile time whether a call with these trailing arguments is accepted. The expression is
// never evaluated, so no thread starts and the null function is never used.
template <class... Values>
concept Startable = requires(ULONG* tid, Values... values) {
  TgCreateThread(tid, nullptr, 0u, values...);
};
using W = std::uintptr_t;
static_assert(Startable<> && Startable<W, W, W, W, W, W, W>);
// This covers the typed call only. The run-time refusal of eight words is tested further down
// through _TgCreateThread, which takes them as one sequence.
static_assert(!Startable<W, W, W, W, W, W, W, W>);

TEST(TgCreateThread, HandsZeroAndSevenArgumentsOverInOrder) {
  g_calls = 0;
  ULONG tid = 0;
  const ULONG first = TgCreateThread(&tid, NoArguments, 16384);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(TgKillThread(first, -1), NO_ERROR);
  EXPECT_EQ(g_calls.load(), 1);
  // A single plain read is enough, because the variable is already 0 when TgKillThread reports the
  // end.
  EXPECT_EQ(tid, 0u);

  // The values differ from each other, so swapped arguments show. The fourth has all bits set and
  // the sixth is a real address, so a word cut to fewer bits on its way to the thread would not
  // compare equal.
  const ULONG second =
      TgCreateThread(&tid, SevenArguments, 16384, W{1}, W{2}, W{3}, ~W{0}, W{5}, reinterpret_cast<W>(&tid), W{7});
  ASSERT_NE(second, 0u);
  EXPECT_EQ(TgKillThread(second, -1), NO_ERROR);
  EXPECT_EQ(g_calls.load(), 2);
  const std::array<W, 7> expected{1, 2, 3, ~W{0}, 5, reinterpret_cast<W>(&tid), 7};
  EXPECT_EQ(g_received, expected);
  EXPECT_EQ(tid, 0u);
}

std::optional<CMem> g_thrownOver;  // built on the throwing thread, never destroyed there

// Throws a CString for kind 0, a ULONG for kind 1 and an int for anything else. The CMem lives in
// a global, so the unwinding caused by the throw does not destroy it, and its buffer can only be
// released through the clean-up list.
void ThrowAnError(std::uintptr_t kind) {
  ++g_calls;
  g_thrownOver.emplace();
  g_thrownOver->SetSize(5000);
  if (kind == 0) throw CString("error on a library thread");
  if (kind == 1) throw ULONG{640};
  throw 42;  // of no type the library knows
}

TEST(TgCreateThread, AnErrorLeavingTheFunctionEndsOnlyItsThread) {
  g_calls = 0;
  for (const W kind : {W{0}, W{1}, W{2}}) {
    ULONG tid = 0;
    const ULONG thread = TgCreateThread(&tid, ThrowAnError, 0, kind);
    ASSERT_NE(thread, 0u);
    EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR) << kind;
    EXPECT_EQ(tid, 0u) << kind;
    EXPECT_EQ(g_thrownOver->GetData(), nullptr) << kind;  // its clean-up list ran
    // Destroys the emptied object on the test thread, so the next round's thread starts with no
    // object in place.
    g_thrownOver.reset();
  }
  EXPECT_EQ(g_calls.load(), 3);
}

TEST(TgCreateThread, RefusesAnEighthArgument) {
  g_calls = 0;
  const std::array<W, 8> eight{1, 2, 3, 4, 5, 6, 7, 8};
  // An arbitrary start value: finding it unchanged after the refusal shows that the variable was
  // not written at all, not even with 0.
  ULONG tid = 4711;
  EXPECT_EQ(_TgCreateThread(&tid, NoArguments, 16384, eight), 0u);
  EXPECT_EQ(tid, 4711u);
  EXPECT_EQ(_TgCreateThread(&tid, nullptr, 16384, {}), 0u);
  // Gives a thread that was started by mistake time to run and count itself. Without the pause,
  // g_calls could be read as 0 too early.
  DosSleep(20);
  EXPECT_EQ(g_calls.load(), 0);
}

// A thread that blocks in an event wait, optionally inside a must-complete
// section, with objects that own resources.
struct Blocked {
  // The thread posts ready once its set-up is done. The test posts release to let it out of the
  // must-complete section, which matters only with mustComplete set.
  HEV ready = 0;
  HEV release = 0;
  HMTX mutex = 0;
  // These two flags are plain because the test sets them before the thread starts and nobody
  // changes them afterwards.
  bool mustComplete = false;
  bool holdResources = false;
  std::atomic<bool> leftSection{false};
  // Becomes true only if the thread gets past a wait that nothing satisfies, so the tests expect
  // it to stay false.
  std::atomic<bool> passedWait{false};
  std::optional<CMem> leftOver;  // built on the thread and never destroyed there
  char* leftOverData = nullptr;
  std::optional<CSem> leftOverLock;
  std::optional<CWord> leftOverWords;

  // The mutex starts without an owner, so that the thread can take it through its CSem.
  Blocked() {
    DosCreateEventSem(nullptr, &ready, 0, false);
    DosCreateEventSem(nullptr, &release, 0, false);
    DosCreateMutexSem(nullptr, &mutex, 0, false);
  }
  // The thread works on this object through its address, so it must have ended before the object
  // goes out of scope. The tests see to that by waiting for its end.
  ~Blocked() {
    DosCloseEventSem(ready);
    DosCloseEventSem(release);
    DosCloseMutexSem(mutex);
  }
};

// Takes all its resources before it posts ready, so a test that has seen the event can rely on the
// mutex being held. The two objects on the stack have destructors that run when the function is
// left; those in b outlive the thread and depend on its clean-up list.
void BlockedThread(std::uintptr_t address) {
  Blocked& b = *reinterpret_cast<Blocked*>(address);
  CMem onStack;
  CWord wordsOnStack;
  if (b.holdResources) {
    onStack.SetSize(100000);
    wordsOnStack.Add("stack", 5);
    b.leftOverWords.emplace();
    b.leftOverWords->Add("alpha", 5);
    b.leftOverWords->Add("beta", 4);
    b.leftOver.emplace();
    b.leftOverData = b.leftOver->SetSize(200000);
    b.leftOverLock.emplace(&b.mutex, SEM_INDEFINITE_WAIT);
  }
  if (b.mustComplete) {
    // Both the post and the wait lie inside the section, so an end requested after ready has been
    // seen is held back until release is posted.
    CMustComplete section;
    DosPostEventSem(b.ready);
    DosWaitEventSem(b.release, SEM_INDEFINITE_WAIT);
    // Set while the section is still open, so a pending end cannot take effect before the flag is
    // stored.
    b.leftSection = true;
  } else {
    DosPostEventSem(b.ready);
  }
  // No other code knows this event, so nothing can post it and the thread leaves the wait only by
  // being ended. It is also the first wait after the section, where an end that was held back
  // takes effect.
  HEV never = 0;
  DosCreateEventSem(nullptr, &never, 0, false);
  DosWaitEventSem(never, SEM_INDEFINITE_WAIT);
  b.passedWait = true;
}

// On return the set-up is complete, but the thread may not have reached its wait yet. The variable
// can be compared without a race, as the thread does not end before it is asked to.
ULONG StartBlocked(Blocked& b, ULONG* tid) {
  const ULONG thread = TgCreateThread(tid, BlockedThread, 16384, reinterpret_cast<W>(&b));
  EXPECT_NE(thread, 0u);
  EXPECT_EQ(*tid, thread);
  EXPECT_EQ(DosWaitEventSem(b.ready, 60000), NO_ERROR);
  return thread;
}

TEST(TgKillThread, TimeOutZeroAnswersAtOnce) {
  Blocked b;
  ULONG tid = 0;
  const ULONG thread = StartBlocked(b, &tid);
  // The thread may or may not be gone by the time the call looks, so both answers are right. What
  // the next call must return depends on which one came.
  const APIRET rc = TgKillThread(thread, 0);
  EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_THREAD_NOT_TERMINATED) << rc;
  // Already reported when the first answer was 0, else reported now.
  EXPECT_EQ(TgKillThread(thread, -1), rc == NO_ERROR ? ERROR_INVALID_THREADID : NO_ERROR);
  EXPECT_EQ(tid, 0u);
  EXPECT_FALSE(b.passedWait.load());
}

TEST(TgKillThread, WaitsWithoutLimitOrWithATimeOut) {
  for (const LONG timeout : {-1, 60000}) {
    Blocked b;
    ULONG tid = 0;
    const ULONG thread = StartBlocked(b, &tid);
    EXPECT_EQ(TgKillThread(1, thread, timeout), NO_ERROR) << timeout;  // with an anchor block
    EXPECT_EQ(tid, 0u);
    EXPECT_FALSE(b.passedWait.load());
    // The first call has consumed the end report, so the number is unknown now and even a time-out
    // of 0 gives the error.
    EXPECT_EQ(TgKillThread(thread, 0), ERROR_INVALID_THREADID);
  }
}

TEST(TgKillThread, ReportsAThreadThatWentAwayDuringTheWaitAsGone) {
  Blocked b;
  ULONG tid = 0;
  const ULONG thread = StartBlocked(b, &tid);
  // Another thread takes the end report first; the timed wait then sees 309.
  std::thread reaper([thread] {
    // DosWaitThread takes the number by address, and the captured one is const, so it gets a
    // writable copy. The loop stops at any answer other than "not terminated", hence also when
    // TgKillThread took the report first.
    TID waited = thread;
    while (DosWaitThread(&waited, DCWW_NOWAIT) == ERROR_THREAD_NOT_TERMINATED) DosSleep(1);
  });
  EXPECT_EQ(TgKillThread(thread, 60000), NO_ERROR);
  // Joined before the last call, so that nobody else is still asking for the same thread number.
  reaper.join();
  EXPECT_EQ(TgKillThread(thread, 60000), ERROR_INVALID_THREADID);  // unknown before the wait
}

TEST(TgKillThread, EndsAThreadInAMustCompleteSectionOnlyAfterItLeaves) {
  Blocked b;
  b.mustComplete = true;
  ULONG tid = 0;
  const ULONG thread = StartBlocked(b, &tid);
  // Running into the time-out does not withdraw the request: it stays pending, and the later call
  // without limit sees it carried out.
  EXPECT_EQ(TgKillThread(thread, 200), ERROR_THREAD_NOT_TERMINATED);
  EXPECT_EQ(tid, thread);
  EXPECT_FALSE(b.leftSection.load());
  DosPostEventSem(b.release);
  EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR);
  EXPECT_TRUE(b.leftSection.load());
  EXPECT_FALSE(b.passedWait.load());
  EXPECT_EQ(tid, 0u);
}

TEST(TgKillThread, KilledThreadReleasesItsObjectsOnce) {
  Blocked b;
  b.holdResources = true;
  ULONG tid = 0;
  const ULONG thread = StartBlocked(b, &tid);
  EXPECT_EQ(DosRequestMutexSem(b.mutex, 0), ERROR_TIMEOUT);  // held by the thread
  EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR);
  EXPECT_EQ(tid, 0u);
  // The clean-up list released what no destructor reached.
  EXPECT_EQ(b.leftOver->GetData(), nullptr);
  EXPECT_EQ(b.leftOverWords->GetCount(), 0u);
  EXPECT_EQ(DosRequestMutexSem(b.mutex, 0), NO_ERROR);  // not ERROR_SEM_OWNER_DIED
  // Destroying the objects now releases nothing a second time: the buffers are
  // not freed again (the address sanitizer would report it), and the lock's
  // destructor leaves the mutex with its new owner.
  b.leftOver.reset();
  b.leftOverWords.reset();
  b.leftOverLock.reset();
  // Has to be asked from another thread. A mutex can be requested again by its owner, so the test
  // thread would get NO_ERROR whether or not the lock's destructor had released it.
  APIRET fromElsewhere = NO_ERROR;
  std::thread([&] { fromElsewhere = DosRequestMutexSem(b.mutex, 0); }).join();
  EXPECT_EQ(fromElsewhere, ERROR_TIMEOUT);
  EXPECT_EQ(DosReleaseMutexSem(b.mutex), NO_ERROR);
}

TEST(TgKillThread, UnknownThreadsAreNoSuchThread) {
  for (const LONG timeout : {0, -1}) EXPECT_EQ(TgKillThread(4095, timeout), ERROR_INVALID_THREADID);
  EXPECT_EQ(TgKillThread(0, 0), ERROR_INVALID_THREADID);
  EXPECT_EQ(TgServeMessageQueue(1, 100), 0u);
}

// The termination handler reacts only to the two termination notices.
std::atomic<int> g_endCalls{0};
// Counts calls with reason 1 only, so a handler that passed another reason would leave the count
// too low.
void CountEnd(ULONG reason, std::uintptr_t, std::uintptr_t) {
  if (reason == 1) ++g_endCalls;
}

// For the first two codes the handler returns false and does not call the entry's function. For
// the other two it returns true and calls it once each, which takes the count from 0 to 2.
TEST(TgThreadTerminationHandler, ActsOnlyOnTheTerminationNotices) {
  g_endCalls = 0;
  const SCleanup entry{CountEnd, 0, 0};
  EXPECT_FALSE(TgThreadTerminationHandler(0xC0000005, entry));
  EXPECT_FALSE(TgThreadTerminationHandler(0x00020000, entry));
  EXPECT_EQ(g_endCalls.load(), 0);
  EXPECT_TRUE(TgThreadTerminationHandler(0xC0010001, entry));
  EXPECT_TRUE(TgThreadTerminationHandler(0xC0010002, entry));
  EXPECT_EQ(g_endCalls.load(), 2);
}

TEST(TgThreadEndStep, LeavesABlockOfAnotherThreadAlone) {
  ULONG variable = 77;
  SThreadStart block{};
  block.function = NoArguments;
  block.tidVariable = &variable;
  block.startEvent = 1;
  block.startMutex = 1;
  // Any number but the caller's own will do: the step compares it with the calling thread and
  // leaves the block as it is. The 1s above are mere marks, as no semaphore is created for them
  // here.
  block.thread = TgGetThreadID() + 1;
  TgThreadEndStep(1, reinterpret_cast<W>(&block), 0);
  EXPECT_EQ(variable, 77u);
  EXPECT_EQ(block.startMutex, 1u);
}

TEST(TgThreadEndStep, AFaultInsideSkipsTheRestOfTheStep) {
  PlatformInstallDispatcher();
  SThreadStart block{};
  block.function = NoArguments;
  // The step writes the variable before it clears startMutex, so the fault comes first and the
  // mark of 1 survives.
  block.tidVariable = reinterpret_cast<ULONG*>(W{16});  // no memory there
  block.startEvent = 1;
  block.startMutex = 1;
  block.thread = TgGetThreadID();
  TgThreadEndStep(1, reinterpret_cast<W>(&block), 0);
  EXPECT_EQ(block.startMutex, 1u);  // not cleared: the step stopped at the fault
  // A depth left above 0 by the interrupted step would hold back a later end of this thread.
  EXPECT_EQ(PlatformMustCompleteDepth(), 0u);
}

// Uses at least 512 bytes of stack per level, so 1 MiB would be gone after at most 2048 levels.
// Reading the volatile array after the inner call keeps the frame alive and prevents the recursion
// from being turned into a loop.
__attribute__((noinline, no_sanitize("address", "undefined"))) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == 0x7FFFFFFF) return 0;  // never reached: the stack ends first
  return Recurse(depth + 1) + frame[0];
}

std::atomic<ULONG> g_overflowCaught{0};

void OverflowUnderAGuard() {
  CRecoveryGuard guard;
  // Gives 0 when the guard is set up. After the overflow, control comes back to this point with
  // another value, the deep frames are abandoned, and the guard holds the report of what it
  // caught.
  if (TG_RECOVERY_POINT(guard) == 0) {
    Recurse(0);
  } else {
    g_overflowCaught = guard.Caught().ExceptionNum;
  }
}

// The fault handler runs on the thread's own alternate stack: without one, a
// thread that has used up its stack could not report the fault at all.
TEST(TgCreateThread, AThreadThatOverflowsItsStackRecoversOnItsOwnSignalStack) {
  PlatformInstallDispatcher();
  g_overflowCaught = 0;
  ULONG tid = 0;
  const ULONG thread = TgCreateThread(&tid, OverflowUnderAGuard, 16384);
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR);
  // Using up the stack arrives as an ordinary access violation, not under a code of its own.
  EXPECT_EQ(g_overflowCaught.load(), XCPT_ACCESS_VIOLATION);
  EXPECT_EQ(tid, 0u);
}

TEST(TgIdleThread, PostsItsEvent) {
  HEV done = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &done, 0, false), NO_ERROR);
  ULONG tid = 0;
  // The event handle itself travels as the thread's one argument word.
  const ULONG thread = TgCreateThread(&tid, TgIdleThread, 0, done);
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(DosWaitEventSem(done, 60000), NO_ERROR);
  EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR);
  EXPECT_EQ(tid, 0u);
  DosCloseEventSem(done);
}

TEST(TgIsArgWord, FindsWordsEndingAtABlankOrTheEnd) {
  const char* argv[] = {"prog", "a/ExcDump", "/ss:1\t/ExcSignal", "/Last"};
  PlatformSetCommandLine(4, argv);
  // A word counts by its end alone: "/ExcDump" is found although an "a" precedes it, while "/Exc"
  // is not, as "Dump" follows. The tab is no blank here, so "/ss:1" is not found, and the program
  // name is not searched.
  struct Case {
    const char* word;
    bool found;
  } cases[] = {{"/ExcDump", true},    {"/Exc", false},  {"/Last", true},
               {"/ExcSignal", false}, {"/ss:1", false}, {"prog", false}};
  for (const Case& c : cases) EXPECT_EQ(TgIsArgWord(c.word), c.found) << c.word;
  const char* plain[] = {"prog"};
  PlatformSetCommandLine(1, plain);
  EXPECT_FALSE(TgIsArgWord("/Last"));
}

}  // namespace

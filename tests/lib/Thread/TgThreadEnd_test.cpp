// Ending library threads wherever they wait: in a read of a pipe that delivers
// nothing, in a mutex wait without limit and in a CSem guard, with each of
// TgKillThread's time-outs; must-complete sections holding the end back in those
// waits; the mutexes of a thread that has ended being free by the time its end is
// reported; no end inside the handling of a fault; and as many live threads as
// there are thread numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/Mem/CMem.h"
#include "lib/Thread/CMustComplete.h"
#include "lib/Thread/CSem.h"
#include "lib/Thread/TgCleanup.h"
#include "lib/Thread/TgThread.h"
#include "lib/Trap/CRecoveryGuard.h"
#include "lib/Trap/TgTrapLock.h"
#include "platform/event.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/mutex.h"
#include "platform/thread.h"

namespace {

using W = std::uintptr_t;

enum class Wait { kPipeRead, kMutexWait, kCSemGuard };

// One thread that stalls in one kind of wait, and what it leaves behind.
struct Stalled {
  Wait wait;
  bool inSection = false;  // the wait lies inside a must-complete section
  int pipeEnds[2] = {-1, -1};
  HMTX held = 0;      // owned by the test thread while the thread waits for it
  HMTX readLock = 0;  // taken through a CSem around the read, as the copy's reader does
  HEV ready = 0;
  std::atomic<bool> waitEnded{false};  // the wait itself returned
  std::atomic<bool> continued{false};  // the function went on past its last wait
  std::atomic<long> entriesLeft{-1};   // clean-up entries added by the wait, seen at unwind
  std::optional<CMem> leftOver;        // built on the thread and never destroyed there

  explicit Stalled(Wait kind) : wait(kind) {
    EXPECT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(DosCreateMutexSem(nullptr, &held, 0, true), NO_ERROR);
    EXPECT_EQ(DosCreateMutexSem(nullptr, &readLock, 0, false), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem(nullptr, &ready, 0, false), NO_ERROR);
  }
  ~Stalled() {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    DosReleaseMutexSem(held);
    DosCloseMutexSem(held);
    DosCloseMutexSem(readLock);
    DosCloseEventSem(ready);
  }
  Stalled(const Stalled&) = delete;
  Stalled& operator=(const Stalled&) = delete;
};

// Notes at its end, on the normal path and when the thread unwinds, how many
// clean-up entries the thread has more than at its start.
class EntryWitness {
public:
  explicit EntryWitness(Stalled& s) : m_s(s), m_before(TgQueryCleanupCount()) {}
  ~EntryWitness() { m_s.entriesLeft = static_cast<long>(TgQueryCleanupCount()) - static_cast<long>(m_before); }
  EntryWitness(const EntryWitness&) = delete;
  EntryWitness& operator=(const EntryWitness&) = delete;

private:
  Stalled& m_s;
  ULONG m_before;
};

void WaitOnce(Stalled& s) {
  EntryWitness witness(s);
  switch (s.wait) {
    case Wait::kPipeRead: {
      CSem lock(&s.readLock, SEM_INDEFINITE_WAIT);
      char buffer[64];
      ULONG got = 0;
      DosRead(static_cast<HFILE>(s.pipeEnds[0]), buffer, sizeof buffer, &got);
      break;
    }
    case Wait::kMutexWait: DosRequestMutexSem(s.held, SEM_INDEFINITE_WAIT); break;
    case Wait::kCSemGuard: {
      CSem lock(&s.held, SEM_INDEFINITE_WAIT);
      break;
    }
  }
  s.waitEnded = true;
}

void StalledThread(W address) {
  Stalled& s = *reinterpret_cast<Stalled*>(address);
  CMem onStack;
  onStack.SetSize(10000);
  s.leftOver.emplace();
  s.leftOver->SetSize(100000);
  DosPostEventSem(s.ready);
  if (s.inSection) {
    CMustComplete section;
    WaitOnce(s);
  } else {
    WaitOnce(s);
  }
  DosSleep(600000);  // the end held back by the section takes effect here
  s.continued = true;
}

// Starts function(address) and waits until it posts started.
ULONG StartAndAwait(ULONG* tid, TgThreadFunction<1> function, const void* address, HEV started) {
  const ULONG thread = TgCreateThread(tid, function, 16384, reinterpret_cast<W>(address));
  EXPECT_NE(thread, 0u);
  EXPECT_EQ(DosWaitEventSem(started, 60000), NO_ERROR);
  return thread;
}

ULONG StartStalled(Stalled& s, ULONG* tid) {
  const ULONG thread = StartAndAwait(tid, StalledThread, &s, s.ready);
  DosSleep(20);  // most likely blocked by now; the end must work either way
  return thread;
}

// Whether a thread other than the caller obtains the mutex at once.
APIRET RequestElsewhere(HMTX mutex) {
  std::atomic<APIRET> rc{12345};
  ULONG tid = 0;
  struct Request {
    HMTX mutex;
    std::atomic<APIRET>* rc;
  } request{mutex, &rc};
  const ULONG thread = TgCreateThread(
      &tid,
      +[](W address) {
        auto& r = *reinterpret_cast<Request*>(address);
        *r.rc = DosRequestMutexSem(r.mutex, 0);
        if (*r.rc == NO_ERROR) DosReleaseMutexSem(r.mutex);
      },
      0, reinterpret_cast<W>(&request));
  EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR);
  return rc.load();
}

const char* WaitName(Wait wait) {
  switch (wait) {
    case Wait::kPipeRead: return "PipeRead";
    case Wait::kMutexWait: return "MutexWait";
    case Wait::kCSemGuard: return "CSemGuard";
  }
  return "";
}
// A case prints as its name, which also names it.
void PrintTo(Wait wait, std::ostream* os) { *os << WaitName(wait); }

struct EndCase {
  Wait wait;
  LONG timeoutMs;
};
void PrintTo(const EndCase& c, std::ostream* os) {
  const LONG t = c.timeoutMs;
  *os << WaitName(c.wait) << (t == 0 ? "_TimeOut0" : t < 0 ? "_NoLimit" : "_TimeOut60s");
}

class EndedWhereItWaits : public testing::TestWithParam<EndCase> {};

TEST_P(EndedWhereItWaits, DoesNotContinueAndReleasesItsObjects) {
  const EndCase c = GetParam();
  Stalled s(c.wait);
  ULONG tid = 0;
  const ULONG thread = StartStalled(s, &tid);
  const APIRET rc = TgKillThread(thread, c.timeoutMs);
  if (c.timeoutMs == 0) {
    EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_THREAD_NOT_TERMINATED) << rc;
    while (TgReadThreadVariable(tid) != 0) DosSleep(1);
    EXPECT_EQ(TgKillThread(thread, -1), rc == NO_ERROR ? ERROR_INVALID_THREADID : NO_ERROR);
  } else {
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_EQ(TgReadThreadVariable(tid), 0u);
  }
  EXPECT_FALSE(s.waitEnded.load());
  EXPECT_FALSE(s.continued.load());
  EXPECT_EQ(s.entriesLeft.load(), 0);         // the interrupted guard left no entry behind
  EXPECT_EQ(s.leftOver->GetData(), nullptr);  // released by the thread's clean-up list
  EXPECT_EQ(RequestElsewhere(s.readLock), NO_ERROR);
  EXPECT_EQ(RequestElsewhere(s.held), ERROR_TIMEOUT);  // still the test thread's
  EXPECT_EQ(DosReleaseMutexSem(s.held), NO_ERROR);
  EXPECT_EQ(RequestElsewhere(s.held), NO_ERROR);       // the ended waiter never got it
  EXPECT_EQ(DosRequestMutexSem(s.held, 0), NO_ERROR);  // for the fixture's release
}

std::vector<EndCase> AllEndCases() {
  std::vector<EndCase> cases;
  for (Wait wait : {Wait::kPipeRead, Wait::kMutexWait, Wait::kCSemGuard}) {
    for (LONG timeout : {0, 60000, -1}) cases.push_back({wait, timeout});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Waits, EndedWhereItWaits, testing::ValuesIn(AllEndCases()), testing::PrintToStringParamName());

class HeldBackInASection : public testing::TestWithParam<Wait> {};

// Inside a must-complete section the wait goes on until it is satisfied; the end
// takes effect at the next wait after the section.
TEST_P(HeldBackInASection, TheWaitCompletesAndTheEndFollowsAfterTheSection) {
  Stalled s(GetParam());
  s.inSection = true;
  ULONG tid = 0;
  const ULONG thread = StartStalled(s, &tid);
  EXPECT_EQ(TgKillThread(thread, 200), ERROR_THREAD_NOT_TERMINATED);
  EXPECT_EQ(TgReadThreadVariable(tid), thread);
  EXPECT_FALSE(s.waitEnded.load());
  if (GetParam() == Wait::kPipeRead) {
    const char data[64] = {};
    ASSERT_EQ(::write(s.pipeEnds[1], data, sizeof data), static_cast<ssize_t>(sizeof data));
  } else {
    EXPECT_EQ(DosReleaseMutexSem(s.held), NO_ERROR);
  }
  EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR);
  EXPECT_TRUE(s.waitEnded.load());
  EXPECT_FALSE(s.continued.load());
  EXPECT_EQ(s.leftOver->GetData(), nullptr);
  // A plain request leaves the mutex owned by the thread, which gives it up as it
  // ends; a guard releases it before.
  const APIRET next = GetParam() == Wait::kMutexWait ? ERROR_SEM_OWNER_DIED : NO_ERROR;
  if (GetParam() != Wait::kPipeRead) {
    EXPECT_EQ(DosRequestMutexSem(s.held, 0), next);
  }
  if (next == ERROR_SEM_OWNER_DIED) {
    EXPECT_EQ(DosRequestMutexSem(s.held, 0), NO_ERROR);
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, HeldBackInASection,
                         testing::Values(Wait::kPipeRead, Wait::kMutexWait, Wait::kCSemGuard),
                         testing::PrintToStringParamName());

// A thread that takes a mutex with a plain request and ends without releasing it,
// by returning or because it is ended while it sleeps.
struct Owner {
  HMTX mutex = 0;
  bool stayUntilEnded = false;
  HEV took = 0;
};

void TakeAndEnd(W address) {
  Owner& o = *reinterpret_cast<Owner*>(address);
  DosRequestMutexSem(o.mutex, 0);
  DosRequestMutexSem(o.mutex, 0);  // two levels: both go with the thread
  DosPostEventSem(o.took);
  if (o.stayUntilEnded) DosSleep(600000);
}

struct OwnerCase {
  const char* name;
  bool killed;        // ended by TgKillThread, else the function returns
  bool pollVariable;  // the end is seen in the creator's variable, else in TgKillThread's result
};
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class EndedOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(EndedOwner, ItsMutexAnswersOwnerDiedAtOnceWhenItsEndIsSeen) {
  const OwnerCase c = GetParam();
  Owner o;
  o.stayUntilEnded = c.killed;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &o.mutex, 0, false), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem(nullptr, &o.took, 0, false), NO_ERROR);
  ULONG tid = 0;
  const ULONG thread = StartAndAwait(&tid, TakeAndEnd, &o, o.took);
  if (c.pollVariable) {
    if (c.killed) {
      EXPECT_EQ(DosKillThread(thread), NO_ERROR);  // asks only, does not wait
    }
    while (TgReadThreadVariable(tid) != 0) {
    }  // no pause: the mutex is asked for at the first moment the variable says gone
  } else {
    EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR);
  }
  EXPECT_EQ(DosRequestMutexSem(o.mutex, 0), ERROR_SEM_OWNER_DIED);
  EXPECT_EQ(DosRequestMutexSem(o.mutex, 0), NO_ERROR);  // reported once
  EXPECT_EQ(DosReleaseMutexSem(o.mutex), NO_ERROR);
  if (c.pollVariable) {
    EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR);
  }
  DosCloseMutexSem(o.mutex);
  DosCloseEventSem(o.took);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndedOwner,
                         testing::Values(OwnerCase{"ReturnsSeenByKill", false, false},
                                         OwnerCase{"ReturnsSeenInVariable", false, true},
                                         OwnerCase{"KilledSeenByKill", true, false},
                                         OwnerCase{"KilledSeenInVariable", true, true}),
                         testing::PrintToStringParamName());

__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteNull() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

struct Faulting {
  HEV inSection = 0;
  HEV leave = 0;
  std::atomic<bool> recovered{false};
  std::atomic<bool> continued{false};
};

// The end is requested while the thread is in a must-complete section; right
// after it the thread faults under a recovery guard. The fault handling waits for
// the trap lock, which the test holds for a while, but a signal handler is no
// place to end a thread: the guard recovers, and the end takes effect at the next
// wait.
void FaultWithEndPending(W address) {
  Faulting& f = *reinterpret_cast<Faulting*>(address);
  {
    CMustComplete section;
    DosPostEventSem(f.inSection);
    DosWaitEventSem(f.leave, SEM_INDEFINITE_WAIT);
  }
  {
    CRecoveryGuard guard;
    if (TG_RECOVERY_POINT(guard) == 0) {
      WriteNull();
    } else {
      f.recovered = true;
    }
  }
  DosSleep(600000);
  f.continued = true;
}

TEST(EndPending, DoesNotTakeEffectInsideTheFaultHandling) {
  PlatformInstallDispatcher();
  Faulting f;
  ASSERT_EQ(DosCreateEventSem(nullptr, &f.inSection, 0, false), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem(nullptr, &f.leave, 0, false), NO_ERROR);
  ULONG tid = 0;
  const ULONG thread = StartAndAwait(&tid, FaultWithEndPending, &f, f.inSection);
  EXPECT_EQ(DosKillThread(thread), NO_ERROR);
  ASSERT_EQ(TgRequestTrapLock(0), NO_ERROR);  // the fault handling has to wait for it
  DosPostEventSem(f.leave);
  DosSleep(100);
  TgReleaseTrapLock();
  EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR);
  EXPECT_TRUE(f.recovered.load());
  EXPECT_FALSE(f.continued.load());
  DosCloseEventSem(f.inSection);
  DosCloseEventSem(f.leave);
}

void SleepLong(W started) {
  reinterpret_cast<std::atomic<int>*>(started)->fetch_add(1);
  DosSleep(600000);
}

// Every live library thread keeps its start mutex until it ends; the table has
// room for that. Left out of the sanitizer builds, whose stacks are far larger.
TEST(ManyThreads, TwoThousandLiveThreadsAtOnce) {
#if defined(KLIPSTER_SANITIZED)
  GTEST_SKIP() << "too many large stacks under the sanitizers";
#endif
  constexpr int kThreads = 2000;
  std::atomic<int> started{0};
  std::vector<ULONG> variables(kThreads, 0);
  std::vector<ULONG> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    const ULONG thread = TgCreateThread(&variables[i], SleepLong, 0, reinterpret_cast<W>(&started));
    if (thread == 0) break;
    threads.push_back(thread);
  }
  EXPECT_EQ(threads.size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(std::set<ULONG>(threads.begin(), threads.end()).size(), threads.size());
  while (started.load() != static_cast<int>(threads.size())) DosSleep(1);
  for (const ULONG thread : threads) EXPECT_EQ(TgKillThread(thread, -1), NO_ERROR);
  for (const ULONG variable : variables) EXPECT_EQ(variable, 0u);
}

}  // namespace

// Ending library threads that all wait on one object - an event or a mutex, with
// and without a time-out - one after another: each end takes its own thread and
// no other; the threads still waiting keep waiting and are all released by the
// post or the release that follows; nothing stays listed with the object.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <vector>

#include "lib/Thread/TgThread.h"
#include "platform/event.h"
#include "platform/mutex.h"
#include "platform/thread.h"

namespace {

using W = std::uintptr_t;

enum class Object { kEvent, kMutex };

struct SharedCase {
  const char* name;
  Object object;
  ULONG timeoutMs;
};
// A case prints as its name, which also names it.
void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

constexpr int kThreads = 200;

// What the threads share; each thread gets its own Waiter, which points here.
struct Shared {
  SharedCase how;
  HEV event = 0;
  HMTX mutex = 0;  // owned by the test thread until it lets the waiters have it
  std::atomic<int> started{0};
};

struct Waiter {
  Shared* shared = nullptr;
  std::atomic<bool> passed{false};  // its wait returned with the object
};

void WaitOnTheObject(W address) {
  Waiter& w = *reinterpret_cast<Waiter*>(address);
  Shared& s = *w.shared;
  s.started.fetch_add(1);
  if (s.how.object == Object::kEvent) {
    w.passed = DosWaitEventSem(s.event, s.how.timeoutMs) == NO_ERROR;
  } else if (DosRequestMutexSem(s.mutex, s.how.timeoutMs) == NO_ERROR) {
    w.passed = true;
    DosReleaseMutexSem(s.mutex);
  }
}

class EndOnASharedObject : public testing::TestWithParam<SharedCase> {};

TEST_P(EndOnASharedObject, TakesOnlyItsThreadAndTheOthersWaitOn) {
  Shared s{GetParam()};
  ASSERT_EQ(DosCreateEventSem(nullptr, &s.event, 0, false), NO_ERROR);
  ASSERT_EQ(DosCreateMutexSem(nullptr, &s.mutex, 0, true), NO_ERROR);
  std::vector<std::unique_ptr<Waiter>> waiters;
  std::vector<ULONG> variables(kThreads, 0);
  std::vector<ULONG> threads;
  for (int i = 0; i < kThreads; ++i) {
    waiters.push_back(std::make_unique<Waiter>());
    waiters.back()->shared = &s;
    threads.push_back(TgCreateThread(&variables[i], WaitOnTheObject, 0, reinterpret_cast<W>(waiters.back().get())));
    ASSERT_NE(threads.back(), 0u);
  }
  while (s.started.load() != kThreads) DosSleep(1);
  DosSleep(50);  // most likely all blocked by now; the ends must work either way

  // Two of every three are ended, scattered over the waiters' list.
  auto ended = [](int i) { return i % 3 != 2; };
  for (int i = 0; i < kThreads; ++i) {
    if (!ended(i)) continue;
    EXPECT_EQ(TgKillThread(threads[i], -1), NO_ERROR) << i;
    EXPECT_EQ(TgReadThreadVariable(variables[i]), 0u) << i;
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_FALSE(waiters[i]->passed.load()) << i;
    if (!ended(i)) {
      EXPECT_EQ(TgReadThreadVariable(variables[i]), threads[i]) << i;  // still waiting
    }
  }

  if (s.how.object == Object::kEvent) {
    EXPECT_EQ(DosPostEventSem(s.event), NO_ERROR);
  } else {
    EXPECT_EQ(DosReleaseMutexSem(s.mutex), NO_ERROR);
  }
  for (int i = 0; i < kThreads; ++i) {
    while (TgReadThreadVariable(variables[i]) != 0) DosSleep(1);
    EXPECT_EQ(waiters[i]->passed.load(), !ended(i)) << i;
  }
  EXPECT_EQ(DosCloseEventSem(s.event), NO_ERROR);  // not busy: nobody is listed any more
  EXPECT_EQ(DosRequestMutexSem(s.mutex, 0), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(s.mutex), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(s.mutex), NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Waits, EndOnASharedObject,
                         testing::Values(SharedCase{"EventNoLimit", Object::kEvent, SEM_INDEFINITE_WAIT},
                                         SharedCase{"EventTimed", Object::kEvent, 600000},
                                         SharedCase{"MutexNoLimit", Object::kMutex, SEM_INDEFINITE_WAIT},
                                         SharedCase{"MutexTimed", Object::kMutex, 600000}),
                         testing::PrintToStringParamName());

}  // namespace

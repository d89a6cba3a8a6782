// The waits of the event and mutex waits: each waiting thread sleeps on a
// condition variable of its own, listed with the object it waits for. Whoever
// wakes the object's waiters (a post, a release, a close) signals each listed
// one; an end request (DosKillThread) signals only the thread it ends, so ending
// N threads that wait on one object costs N wake-ups, not N squared. Internal to
// the platform layer.
//
// Use, in this order:
//
//   PlatformWaiter waiter(object.lock);            // not holding object.lock
//   ScopedPthreadLock locked(object.lock);
//   PlatformListedWaiter listed(object.waiters, waiter);
//   ... while (!condition) waiter.Wait();          // or WaitUntil
//
// The objects' destructors undo it in the reverse order, also when the thread
// ends inside the wait (its stack unwinds through them): the waiter leaves the
// list under the lock, the lock is released, then the end request's wake-up is
// cleared (which needs the object's lock free) and the condition variable
// destroyed.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "platform/thread.h"

class PlatformWaiter;

// The waiters of one object; changed and read under the object's lock.
class PlatformWaiterList {
public:
  constexpr PlatformWaiterList() = default;
  PlatformWaiterList(const PlatformWaiterList&) = delete;
  PlatformWaiterList& operator=(const PlatformWaiterList&) = delete;

  bool Empty() const { return m_first == nullptr; }
  // Signals every listed waiter; each looks again at what it waits for.
  void WakeAll() const;

private:
  friend class PlatformListedWaiter;
  PlatformWaiter* m_first = nullptr;
};

// One thread's wait on the object whose lock is given. While it exists, an end
// request for the calling library thread signals its condition variable (under
// the object's lock), and nothing else's.
class PlatformWaiter {
public:
  explicit PlatformWaiter(pthread_mutex_t& lock);
  ~PlatformWaiter() = default;
  PlatformWaiter(const PlatformWaiter&) = delete;
  PlatformWaiter& operator=(const PlatformWaiter&) = delete;

  // With the object's lock held: waits until signalled (or spuriously woken);
  // WaitUntil also until the deadline on CLOCK_MONOTONIC, and then returns
  // ETIMEDOUT (else 0).
  void Wait();
  int WaitUntil(const timespec& deadline);

private:
  friend class PlatformWaiterList;
  friend class PlatformListedWaiter;

  // The condition variable on CLOCK_MONOTONIC, made first and destroyed last.
  class Condition {
  public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    pthread_cond_t value;
  };

  // An end request's wake-up: the killing thread signals this waiter.
  static void WakeForEnd(std::uintptr_t waiter);
  void Signal();

  pthread_mutex_t* m_lock;
  Condition m_condition;
  PlatformWaiter* m_previous = nullptr;  // in the object's list, under its lock
  PlatformWaiter* m_next = nullptr;
  PlatformWakeupWhileWaiting m_wakeup;  // after m_condition: cleared before it goes
};

// The waiter listed with the object for one scope; made and destroyed with the
// object's lock held.
class PlatformListedWaiter {
public:
  PlatformListedWaiter(PlatformWaiterList& list, PlatformWaiter& waiter);
  ~PlatformListedWaiter();
  PlatformListedWaiter(const PlatformListedWaiter&) = delete;
  PlatformListedWaiter& operator=(const PlatformListedWaiter&) = delete;

private:
  PlatformWaiterList& m_list;
  PlatformWaiter& m_waiter;
};

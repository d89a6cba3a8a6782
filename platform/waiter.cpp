// Per-waiter condition variables for the event and mutex waits (see waiter.h).
#include "platform/waiter.h"

#include "platform/scoped_lock.h"

PlatformWaiter::Condition::Condition() {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&value, &attributes);
  pthread_condattr_destroy(&attributes);
}

PlatformWaiter::Condition::~Condition() { pthread_cond_destroy(&value); }

PlatformWaiter::PlatformWaiter(pthread_mutex_t& lock)
    : m_lock(&lock), m_wakeup(WakeForEnd, reinterpret_cast<std::uintptr_t>(this)) {}

void PlatformWaiter::Wait() { pthread_cond_wait(&m_condition.value, m_lock); }

int PlatformWaiter::WaitUntil(const timespec& deadline) {
  return pthread_cond_timedwait(&m_condition.value, m_lock, &deadline);
}

void PlatformWaiter::Signal() { pthread_cond_signal(&m_condition.value); }

// Runs on the killing thread under the thread table's lock, while the waiter's
// wake-up is registered, so the waiter and its object's lock are still there.
void PlatformWaiter::WakeForEnd(std::uintptr_t waiter) {
  auto* self = reinterpret_cast<PlatformWaiter*>(waiter);
  ScopedPthreadLock locked(*self->m_lock);
  self->Signal();
}

void PlatformWaiterList::WakeAll() const {
  for (PlatformWaiter* waiter = m_first; waiter != nullptr; waiter = waiter->m_next) waiter->Signal();
}

PlatformListedWaiter::PlatformListedWaiter(PlatformWaiterList& list, PlatformWaiter& waiter)
    : m_list(list), m_waiter(waiter) {
  waiter.m_previous = nullptr;
  waiter.m_next = list.m_first;
  if (list.m_first != nullptr) list.m_first->m_previous = &waiter;
  list.m_first = &waiter;
}

PlatformListedWaiter::~PlatformListedWaiter() {
  if (m_waiter.m_previous != nullptr) {
    m_waiter.m_previous->m_next = m_waiter.m_next;
  } else {
    m_list.m_first = m_waiter.m_next;
  }
  if (m_waiter.m_next != nullptr) m_waiter.m_next->m_previous = m_waiter.m_previous;
  m_waiter.m_previous = nullptr;
  m_waiter.m_next = nullptr;
}

// Linux form of the event semaphores: a fixed table of slots, each a mutex, a
// posted flag and the list of its waiters, each of which sleeps on a condition
// variable of its own (platform/waiter.h). Slots are never destroyed, only
// retired and reused; a handle carries the slot's generation, so a closed handle
// stays invalid after its slot is reused. A wait first looks for the post for up
// to 50 microseconds before it goes to sleep.
#include "platform/event.h"
#include "platform/deadline.h"
#include "platform/scoped_lock.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "platform/thread.h"
#include "platform/waiter.h"

namespace {

constexpr ULONG kMaxEvents = 1024;
// How long a wait looks for the post before it goes to sleep.
constexpr long kSpinNanoseconds = 50000;

struct EventSlot {
  pthread_mutex_t lock;
  bool inUse = false;                 // under lock (and g_tableLock to claim or retire)
  std::atomic<bool> isPosted{false};  // changed under lock; also read without it
  ULONG generation = 0;               // under lock
  ULONG postCount = 0;                // under lock
  PlatformWaiterList waiters;         // under lock
};

EventSlot g_events[kMaxEvents];
pthread_mutex_t g_tableLock = PTHREAD_MUTEX_INITIALIZER;  // claiming a free slot

// Once per process; a function-local static, whose guard costs no system call
// (pthread_once wakes waiters with one, waiting or not).
void InitEvents() {
  static const bool done = [] {
    for (EventSlot& slot : g_events) pthread_mutex_init(&slot.lock, nullptr);
    return true;
  }();
  (void)done;
}

HEV MakeHandle(ULONG index, ULONG generation) { return (static_cast<HEV>(generation) << 32) | (index + 1); }

// The slot of a handle with its lock held, or null for a handle that is not open.
class OpenEvent {
public:
  explicit OpenEvent(HEV handle) {
    InitEvents();
    const HEV index = (handle & 0xFFFFFFFFu) - 1;
    if (index >= kMaxEvents) return;
    EventSlot& slot = g_events[index];
    m_lock.emplace(slot.lock);
    if (slot.inUse && slot.generation == static_cast<ULONG>(handle >> 32)) {
      m_slot = &slot;
    } else {
      m_lock.reset();
    }
  }
  OpenEvent(const OpenEvent&) = delete;
  OpenEvent& operator=(const OpenEvent&) = delete;

  EventSlot* operator->() const { return m_slot; }
  explicit operator bool() const { return m_slot != nullptr; }

private:
  EventSlot* m_slot = nullptr;
  std::optional<ScopedPthreadLock> m_lock;  // held while m_slot is set
};

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Two threads that hand buffers back and forth usually post within microseconds
// of the other's wait. Looking for the post for a short while spares both the
// sleep and the wake-up, which cost more than that. Returns early when posted;
// the caller then takes the usual path, under the lock.
void SpinBriefly(const EventSlot& slot) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (unsigned round = 1;; ++round) {
    if (slot.isPosted.load(std::memory_order_acquire)) return;
    CpuRelax();
    if (round % 64 == 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long elapsed = (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec);
      if (elapsed >= kSpinNanoseconds) return;
    }
  }
}

}  // namespace

APIRET DosCreateEventSem(PCSZ name, HEV* handle, ULONG /*attributes*/, bool posted) {
  if (handle == nullptr || (name != nullptr && name[0] != '\0')) return ERROR_INVALID_PARAMETER;
  InitEvents();
  ScopedPthreadLock table(g_tableLock);
  for (ULONG index = 0; index < kMaxEvents; ++index) {
    EventSlot& slot = g_events[index];
    ScopedPthreadLock claiming(slot.lock);
    if (!slot.inUse) {
      slot.inUse = true;
      slot.isPosted = posted;
      slot.postCount = posted ? 1 : 0;
      *handle = MakeHandle(index, slot.generation);
      return NO_ERROR;
    }
  }
  return ERROR_TOO_MANY_SEMAPHORES;
}

APIRET DosPostEventSem(HEV handle) {
  OpenEvent event(handle);
  if (!event) return ERROR_INVALID_HANDLE;
  if (event->isPosted) {
    if (event->postCount < 0xFFFFu) ++event->postCount;
    return ERROR_ALREADY_POSTED;
  }
  event->isPosted = true;
  event->postCount = 1;
  event->waiters.WakeAll();
  return NO_ERROR;
}

APIRET DosResetEventSem(HEV handle, ULONG* postCount) {
  OpenEvent event(handle);
  if (!event) return ERROR_INVALID_HANDLE;
  if (postCount != nullptr) *postCount = event->postCount;
  if (!event->isPosted) return ERROR_ALREADY_RESET;
  event->isPosted = false;
  event->postCount = 0;
  return NO_ERROR;
}

APIRET DosQueryEventSem(HEV handle, ULONG* postCount) {
  if (postCount == nullptr) return ERROR_INVALID_PARAMETER;
  OpenEvent event(handle);
  if (!event) return ERROR_INVALID_HANDLE;
  *postCount = event->postCount;
  return NO_ERROR;
}

APIRET DosWaitEventSem(HEV handle, ULONG timeoutMs) {
  const std::uintptr_t index = (handle & 0xFFFFFFFFu) - 1;
  if (index < kMaxEvents && timeoutMs != 0) {
    InitEvents();
    SpinBriefly(g_events[index]);
  }
  if (PlatformThreadEndPending()) PlatformThreadEndNow();
  if (index >= kMaxEvents) return ERROR_INVALID_HANDLE;
  EventSlot& slot = g_events[index];
  // Made before the slot's lock is taken; the destructors below release the lock
  // before it goes, also when the thread ends inside the wait.
  PlatformWaiter waiter(slot.lock);
  OpenEvent event(handle);
  if (!event) return ERROR_INVALID_HANDLE;
  if (event->isPosted) return NO_ERROR;
  if (timeoutMs == 0) return ERROR_TIMEOUT;

  const ULONG generation = event->generation;
  const timespec deadline = PlatformDeadlineAfter(timeoutMs == SEM_INDEFINITE_WAIT ? 0 : timeoutMs);
  PlatformListedWaiter listed(slot.waiters, waiter);
  while (!slot.isPosted) {
    if (!slot.inUse || slot.generation != generation) return ERROR_INVALID_HANDLE;
    if (PlatformThreadEndPending()) PlatformThreadEndNow();
    if (timeoutMs == SEM_INDEFINITE_WAIT) {
      waiter.Wait();
    } else if (waiter.WaitUntil(deadline) == ETIMEDOUT && !slot.isPosted) {
      return ERROR_TIMEOUT;
    }
  }
  return NO_ERROR;
}

APIRET DosCloseEventSem(HEV handle) {
  InitEvents();
  ScopedPthreadLock table(g_tableLock);
  OpenEvent event(handle);
  if (!event) return ERROR_INVALID_HANDLE;
  if (!event->waiters.Empty()) return ERROR_SEM_BUSY;
  event->inUse = false;
  event->isPosted = false;
  event->postCount = 0;
  ++event->generation;
  return NO_ERROR;
}

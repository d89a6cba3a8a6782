// Linux form of the library threads: detached pthreads, a table by thread number,
// and the cooperative end from outside (see thread.h).
#include "platform/thread.h"
#include "platform/deadline.h"
#include "platform/scoped_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/asynchronous_signals.h"
#include "platform/exceptions.h"
#include "platform/memory.h"
#include "platform/mustcomplete.h"
#include "platform/mutex.h"
#include "platform/process.h"

namespace {

constexpr std::size_t kMinimumStack = 256 * 1024;
// How often a read looks at the end mark when the thread has no wake-up descriptor.
constexpr int kReadPollSliceMs = 100;
#if defined(KLIPSTER_SANITIZED)
// The sanitizers' instrumented frames and their own handlers need far more room.
constexpr std::size_t kSanitizerStack = 4u * 1024 * 1024;
#endif

enum class State : unsigned char { kFree, kRunning, kEnded };

// One library thread, by its number. The slots are never destroyed, so another
// thread may look at a slot at any time.
struct Slot {
  State state = State::kFree;             // under g_tableLock
  PlatformWakeFn wake = nullptr;          // under g_tableLock
  std::uintptr_t wakeArgument = 0;        // under g_tableLock
  int wakeDescriptor = -1;                // the thread sets it under g_tableLock; DosKillThread writes to it
  bool noWakeDescriptor = false;          // the thread's own: making one failed
  std::atomic<bool> endRequested{false};  // set by DosKillThread
  bool ending = false;                    // the thread's own: it is unwinding to its entry
  ULONG notice = 0;                       // the thread's own: how it ends
  pthread_mutex_t sleepLock;
  pthread_cond_t sleepCond;  // on CLOCK_MONOTONIC
};

pthread_mutex_t g_tableLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_threadEnded;  // on CLOCK_MONOTONIC
Slot g_slots[PLATFORM_MAX_THREADS];
pthread_once_t g_slotsOnce = PTHREAD_ONCE_INIT;
thread_local Slot* t_self = nullptr;

void InitSlots() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&g_threadEnded, &attr);
  for (Slot& slot : g_slots) {
    pthread_mutex_init(&slot.sleepLock, nullptr);
    pthread_cond_init(&slot.sleepCond, &attr);
  }
  pthread_condattr_destroy(&attr);
}

// Handed from DosCreateThread to the new thread, which reports its number back.
struct StartRecord {
  PFNTHREAD function;
  std::uintptr_t parameter;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t reported = PTHREAD_COND_INITIALIZER;
  bool done = false;
  ULONG number = 0;
};

// Runs when the thread function has returned or the thread's stack has unwound
// to its entry: the thread gives up the mutexes it still owns, counts as ended,
// then gives its number back.
class SlotRelease {
public:
  explicit SlotRelease(Slot& slot) : m_slot(slot) {}
  ~SlotRelease() {
    t_self = nullptr;
    PlatformAbandonMutexes();
    int descriptor = -1;
    {
      ScopedPthreadLock table(g_tableLock);
      m_slot.state = State::kEnded;
      m_slot.wake = nullptr;
      descriptor = m_slot.wakeDescriptor;
      m_slot.wakeDescriptor = -1;
      pthread_cond_broadcast(&g_threadEnded);
    }
    if (descriptor >= 0) close(descriptor);
    PlatformDetachThread();
  }
  SlotRelease(const SlotRelease&) = delete;
  SlotRelease& operator=(const SlotRelease&) = delete;

private:
  Slot& m_slot;
};

// Calls the thread function; an error it lets out ends its thread, not the
// process. The forced unwind of an ending thread goes on to the entry. (It has no
// object behind it, so its catch binds a null reference: harmless, as it is not
// used, but the undefined-behaviour sanitizer would stop on it.)
__attribute__((noinline, no_sanitize("null"))) void RunThreadFunction(PFNTHREAD function, std::uintptr_t parameter) {
  try {
    function(parameter);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

extern "C" void* ThreadEntry(void* argument) {
  auto* start = static_cast<StartRecord*>(argument);
  // Nothing here uses POSIX cancellation; the end from outside is our own mark.
  int oldState = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);

  const ULONG number = PlatformAttachThread();
  Slot* slot = number > 0 && number < PLATFORM_MAX_THREADS ? &g_slots[number] : nullptr;
  if (slot != nullptr) {
    ScopedPthreadLock table(g_tableLock);
    slot->state = State::kRunning;
    slot->wake = nullptr;
    slot->endRequested.store(false);
    slot->ending = false;
    slot->notice = 0;
    slot->noWakeDescriptor = false;
  }
  const PFNTHREAD function = start->function;
  const std::uintptr_t parameter = start->parameter;
  {
    ScopedPthreadLock reporting(start->lock);
    start->number = slot != nullptr ? number : 0;
    start->done = true;
    pthread_cond_signal(&start->reported);
  }  // start is the creator's again from here

  if (slot == nullptr) {
    PlatformDetachThread();
    return nullptr;
  }
  t_self = slot;
  SlotRelease release(*slot);
  RunThreadFunction(function, parameter);
  return nullptr;
}

void WakeSleeper(std::uintptr_t number) {
  Slot& slot = g_slots[number];
  ScopedPthreadLock sleeping(slot.sleepLock);
  pthread_cond_broadcast(&slot.sleepCond);
}

void PlainSleep(ULONG ms) {
  timespec rest{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

std::uintptr_t SlotIndex(const Slot* slot) { return static_cast<std::uintptr_t>(slot - g_slots); }

// The calling library thread's wake-up descriptor, made on first use (above the
// standard streams, so that it never stands in for one of them); -1 when none
// can be had. Only the thread itself sets it, so it reads it without the lock.
int WakeDescriptor(Slot& self) {
  if (self.noWakeDescriptor) return -1;
  if (self.wakeDescriptor >= 0) return self.wakeDescriptor;
  int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (descriptor >= 0 && descriptor <= 2) {
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    close(descriptor);
    descriptor = moved;
  }
  if (descriptor < 0) {
    self.noWakeDescriptor = true;
    return -1;
  }
  ScopedPthreadLock table(g_tableLock);
  self.wakeDescriptor = descriptor;
  return descriptor;
}

}  // namespace

std::size_t PlatformThreadStackSize(ULONG requested) {
  std::size_t size = std::max<std::size_t>(requested, kMinimumStack);
#if defined(KLIPSTER_SANITIZED)
  size = std::max(size, kSanitizerStack);
#endif
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : PLATFORM_PAGE_SIZE;
  return (size + pageSize - 1) / pageSize * pageSize;
}

APIRET DosCreateThread(TID* tid, PFNTHREAD fn, std::uintptr_t parameter, ULONG flags, ULONG stackSize) {
  if (tid == nullptr || fn == nullptr || (flags & CREATE_SUSPENDED) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  pthread_once(&g_slotsOnce, InitSlots);

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, PlatformThreadStackSize(stackSize));

  StartRecord start{fn, parameter};
  // The new thread starts with the asynchronous signals blocked, so none reaches
  // it before PlatformAttachThread has made that permanent.
  const sigset_t asynchronous = AsynchronousSignalSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &asynchronous, &previous);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, ThreadEntry, &start);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) return rc == EAGAIN ? ERROR_MAX_THRDS_REACHED : ERROR_NOT_ENOUGH_MEMORY;

  {
    ScopedPthreadLock waiting(start.lock);
    while (!start.done) pthread_cond_wait(&start.reported, &start.lock);
  }
  pthread_cond_destroy(&start.reported);
  pthread_mutex_destroy(&start.lock);
  if (start.number == 0) return ERROR_MAX_THRDS_REACHED;
  *tid = start.number;
  return NO_ERROR;
}

APIRET DosKillThread(TID tid) {
  if (tid == 0 || tid >= PLATFORM_MAX_THREADS || t_self == &g_slots[tid]) return ERROR_INVALID_THREADID;
  ScopedPthreadLock table(g_tableLock);
  Slot& slot = g_slots[tid];
  if (slot.state == State::kFree) return ERROR_INVALID_THREADID;
  if (slot.state == State::kEnded) return NO_ERROR;
  slot.endRequested.store(true);
  if (slot.wake != nullptr) slot.wake(slot.wakeArgument);
  if (slot.wakeDescriptor >= 0) eventfd_write(slot.wakeDescriptor, 1);
  return NO_ERROR;
}

APIRET DosWaitThread(TID* tid, ULONG option) {
  if (tid == nullptr || (option != DCWW_WAIT && option != DCWW_NOWAIT)) {
    return ERROR_INVALID_PARAMETER;
  }
  const TID number = *tid;
  if (number == 0 || number >= PLATFORM_MAX_THREADS || t_self == &g_slots[number]) {
    return ERROR_INVALID_THREADID;
  }
  pthread_once(&g_slotsOnce, InitSlots);
  ScopedPthreadLock table(g_tableLock);
  Slot& slot = g_slots[number];
  if (option == DCWW_WAIT) {
    while (slot.state == State::kRunning) pthread_cond_wait(&g_threadEnded, &g_tableLock);
  }
  switch (slot.state) {
    case State::kRunning: return ERROR_THREAD_NOT_TERMINATED;
    case State::kEnded:
      slot.state = State::kFree;  // reported once; the number may be reused
      return NO_ERROR;
    case State::kFree: break;
  }
  return ERROR_INVALID_THREADID;
}

void PlatformAwaitThreadEnd(TID tid, ULONG timeoutMs) {
  if (tid == 0 || tid >= PLATFORM_MAX_THREADS || t_self == &g_slots[tid]) return;
  pthread_once(&g_slotsOnce, InitSlots);
  const timespec deadline = PlatformDeadlineAfter(timeoutMs);
  ScopedPthreadLock table(g_tableLock);
  while (g_slots[tid].state == State::kRunning) {
    if (pthread_cond_timedwait(&g_threadEnded, &g_tableLock, &deadline) == ETIMEDOUT) {
      break;
    }
  }
}

APIRET PlatformSetThreadIdle() {
  sched_param parameter{};
  parameter.sched_priority = 0;
  return pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameter) == 0 ? NO_ERROR : ERROR_ACCESS_DENIED;
}

APIRET DosSleep(ULONG timeoutMs) {
  Slot* self = t_self;
  if (self == nullptr) {
    if (timeoutMs == 0) {
      sched_yield();
    } else {
      PlainSleep(timeoutMs);
    }
    return NO_ERROR;
  }
  if (PlatformThreadEndPending()) PlatformThreadEndNow();
  if (timeoutMs == 0) {
    sched_yield();
    return NO_ERROR;
  }
  const timespec deadline = PlatformDeadlineAfter(timeoutMs);
  PlatformSetWakeup(WakeSleeper, SlotIndex(self));
  ScopedPthreadLock sleeping(self->sleepLock);
  int rc = 0;
  while (rc != ETIMEDOUT) {
    if (PlatformThreadEndPending()) {
      sleeping.Unlock();
      PlatformClearWakeup();
      PlatformThreadEndNow();
    }
    rc = pthread_cond_timedwait(&self->sleepCond, &self->sleepLock, &deadline);
  }
  sleeping.Unlock();
  PlatformClearWakeup();
  return NO_ERROR;
}

void PlatformExitThread() {
  if (t_self != nullptr && !t_self->ending) {
    t_self->ending = true;
    t_self->notice = PLATFORM_THREAD_END_SELF;
  }
  pthread_exit(nullptr);
}

ULONG PlatformThreadEndNotice() { return t_self != nullptr && t_self->ending ? t_self->notice : 0; }

bool PlatformThreadEndPending() {
  const Slot* self = t_self;
  return self != nullptr && self->endRequested.load() && !self->ending && PlatformMustCompleteDepth() == 0 &&
         !PlatformInDispatcher();
}

void PlatformThreadEndNow() {
  if (t_self != nullptr) {
    t_self->ending = true;
    t_self->notice = PLATFORM_THREAD_END_KILLED;
  }
  pthread_exit(nullptr);
}

void PlatformSetWakeup(PlatformWakeFn wake, std::uintptr_t argument) {
  if (t_self == nullptr) return;
  ScopedPthreadLock table(g_tableLock);
  t_self->wake = wake;
  t_self->wakeArgument = argument;
}

void PlatformClearWakeup() {
  if (t_self == nullptr) return;
  ScopedPthreadLock table(g_tableLock);
  t_self->wake = nullptr;
  t_self->wakeArgument = 0;
}

void PlatformAwaitReadable(int fd) {
  Slot* self = t_self;
  if (self == nullptr || self->ending || PlatformMustCompleteDepth() != 0 || PlatformInDispatcher()) {
    return;
  }
  // Made before the end mark is looked at: an end requested after the look
  // writes to it, so the poll below cannot miss it.
  const int wake = WakeDescriptor(*self);
  pollfd watched[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    if (PlatformThreadEndPending()) PlatformThreadEndNow();
    const int ready = wake >= 0 ? poll(watched, 2, -1) : poll(watched, 1, kReadPollSliceMs);
    if (ready < 0 && errno != EINTR) return;  // the read reports what is wrong
    if (ready > 0 && watched[0].revents != 0) {
      if (PlatformThreadEndPending()) PlatformThreadEndNow();
      return;
    }
  }
}

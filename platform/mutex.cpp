// Mutex semaphores: a fixed table of slots. Each slot keeps the ownership itself
// - the owner's kernel thread id, the recursion count and the mark of an owner
// that ended holding it - under a lock of its own, and a request that has to wait
// sleeps on a condition variable of its own, listed with the slot
// (platform/waiter.h). Releases, closes and the end of an owner wake every
// sleeper; DosKillThread wakes only the library thread it ends.
//
// A handle carries its slot and a generation, so a closed handle is recognised as
// bad even after its slot is used again. A slot's lock is made when the slot is
// claimed and destroyed when it is reclaimed, which happens only when nobody
// holds the mutex and no call is under way on the slot: every call that touches
// it counts itself in users first, and is either the owner or has found the slot
// live after counting itself.
#include "platform/mutex.h"
#include "platform/deadline.h"
#include "platform/kernel_tid.h"
#include "platform/scoped_lock.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/waiter.h"

namespace {

// One start mutex for every thread number (each library thread keeps its own
// while it lives) and as many again for everything else.
constexpr std::size_t kSlots = 2 * PLATFORM_MAX_THREADS;
constexpr std::size_t kNameSize = 64;

enum SlotState : int { kFree = 0, kLive = 1, kRetired = 2 };

struct Slot {
  pthread_mutex_t lock{};  // guards the fields below it; made when the slot is claimed
  std::atomic<int> state{kFree};
  std::atomic<std::uint32_t> generation{0};
  std::atomic<int> users{0};    // calls under way that touch lock or waiters
  std::atomic<pid_t> owner{0};  // kernel thread id of the owner, 0 when free; set under lock
  ULONG count = 0;              // recursion count; the owner's
  bool ownerDied = false;       // under lock: the last owner ended holding it
  PlatformWaiterList waiters;   // under lock; woken when the mutex comes free
  ULONG opens = 0;              // under tableLock
  char name[kNameSize] = {};    // under tableLock; empty for an anonymous mutex
};

// Constant-initialised: the trap lock is created during static initialisation.
constinit Slot slots[kSlots]{};
std::atomic<std::size_t> slotsEverUsed{0};  // no slot at or above it was ever claimed
pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;

// The mutexes the calling thread owns, and whether its exit gives them up.
thread_local ULONG ownedByThisThread = 0;
thread_local bool exitHookSet = false;
pthread_key_t exitKey;

void OnThreadExit(void*) {
  exitHookSet = false;
  PlatformAbandonMutexes();
}

// Once per process; a function-local static, whose guard costs no system call
// (pthread_once wakes waiters with one, waiting or not).
void CreateExitKey() {
  static const bool created = (pthread_key_create(&exitKey, OnThreadExit), true);
  (void)created;
}

// The key exists from the first create on (the trap lock's, during static
// initialisation), and setting a low key is a plain store in glibc, so this is
// also fine inside a signal handler.
void NoteOwnership() {
  if (++ownedByThisThread != 1 || exitHookSet) return;
  CreateExitKey();
  pthread_setspecific(exitKey, &exitHookSet);
  exitHookSet = true;
}

// Counts a call in the slot's users for its whole length, also when the calling
// thread ends inside it.
class CountedUse {
public:
  explicit CountedUse(Slot& slot) : m_slot(slot) { m_slot.users.fetch_add(1); }
  ~CountedUse() { m_slot.users.fetch_sub(1); }
  CountedUse(const CountedUse&) = delete;
  CountedUse& operator=(const CountedUse&) = delete;

private:
  Slot& m_slot;
};

HMTX MakeHandle(std::size_t index, std::uint32_t generation) {
  return (static_cast<HMTX>(generation) << 16) | static_cast<HMTX>(index + 1);
}

Slot* SlotOf(HMTX handle) {
  const std::size_t index = static_cast<std::size_t>(handle & 0xFFFF);
  return index == 0 || index > kSlots ? nullptr : &slots[index - 1];
}

// Whether the handle names its slot's mutex: a live one, or with orRetired also
// one whose handle was closed (its owner may still release it).
bool Names(const Slot& slot, HMTX handle, bool orRetired = false) {
  const int state = slot.state.load();
  return (state == kLive || (orRetired && state == kRetired)) &&
         slot.generation.load() == static_cast<std::uint32_t>(handle >> 16);
}

// Destroys a retired slot's lock when nobody holds the mutex and no call is under
// way. The owner is read before the users: an owner counts itself in users
// before it lets go, so a slot seen free and unused is unused for good.
bool TryReclaim(Slot& slot) {
  if (slot.state.load() != kRetired || slot.owner.load() != 0 || slot.users.load() != 0) return false;
  pthread_mutex_destroy(&slot.lock);
  slot.state.store(kFree);
  return true;
}

bool InitSlot(Slot& slot) { return pthread_mutex_init(&slot.lock, nullptr) == 0; }

Slot* FindByName(PCSZ name) {
  const std::size_t used = slotsEverUsed.load();
  for (std::size_t i = 0; i < used; ++i) {
    Slot& slot = slots[i];
    if (slot.state.load() == kLive && slot.name[0] != '\0' && std::strcmp(slot.name, name) == 0) return &slot;
  }
  return nullptr;
}

// Under the slot's lock: takes a free mutex for the caller, or reports the end
// of its last owner (once; the mutex stays free). False while another owns it.
bool TryTake(Slot& slot, pid_t me, APIRET* result) {
  if (slot.owner.load() != 0) return false;
  if (slot.ownerDied) {
    slot.ownerDied = false;
    *result = ERROR_SEM_OWNER_DIED;
    return true;
  }
  slot.owner.store(me);
  slot.count = 1;
  NoteOwnership();
  *result = NO_ERROR;
  return true;
}

bool Passed(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// The wait inside the exception dispatcher, a signal handler: it looks for the
// mutex every millisecond instead of sleeping on a condition variable, which is
// not for signal handlers. Such waits are rare (threads that handle faults at the
// same time) and never a place where a thread ends.
APIRET PollInSignalHandler(Slot& slot, HMTX handle, ULONG timeoutMs, pid_t me) {
  const timespec deadline = PlatformDeadlineAfter(timeoutMs);
  for (;;) {
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
    ScopedPthreadLock locked(slot.lock);
    APIRET result = ERROR_TIMEOUT;
    if (!Names(slot, handle)) return ERROR_INVALID_HANDLE;
    if (TryTake(slot, me, &result)) return result;
    if (timeoutMs != SEM_INDEFINITE_WAIT && Passed(deadline)) return ERROR_TIMEOUT;
  }
}

// The request for a live slot by a thread that does not own it. The destructors
// on the way leave the slot in order when the thread ends inside the wait.
APIRET Obtain(Slot& slot, HMTX handle, ULONG timeoutMs, pid_t me) {
  APIRET result = ERROR_TIMEOUT;
  {
    ScopedPthreadLock locked(slot.lock);
    if (TryTake(slot, me, &result) || timeoutMs == 0) return result;
  }
  if (PlatformInDispatcher()) return PollInSignalHandler(slot, handle, timeoutMs, me);
  if (PlatformThreadEndPending()) PlatformThreadEndNow();
  const bool unlimited = timeoutMs == SEM_INDEFINITE_WAIT;
  const timespec deadline = PlatformDeadlineAfter(unlimited ? 0 : timeoutMs);
  PlatformWaiter waiter(slot.lock);
  ScopedPthreadLock locked(slot.lock);
  PlatformListedWaiter listed(slot.waiters, waiter);
  for (;;) {
    if (!Names(slot, handle)) return ERROR_INVALID_HANDLE;  // closed meanwhile
    if (TryTake(slot, me, &result)) return result;
    if (PlatformThreadEndPending()) PlatformThreadEndNow();
    if (unlimited) {
      waiter.Wait();
    } else if (waiter.WaitUntil(deadline) == ETIMEDOUT) {
      if (!Names(slot, handle)) return ERROR_INVALID_HANDLE;
      return TryTake(slot, me, &result) ? result : ERROR_TIMEOUT;
    }
  }
}

// The owner lets go of the mutex (its last level) and wakes the waiters.
void LetGo(Slot& slot, bool ownerEnded) {
  ScopedPthreadLock locked(slot.lock);
  slot.owner.store(0);
  slot.count = 0;
  slot.ownerDied = ownerEnded;
  --ownedByThisThread;
  slot.waiters.WakeAll();
}

}  // namespace

APIRET DosCreateMutexSem(PCSZ name, HMTX* handle, ULONG, bool initiallyOwned) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  if (name != nullptr && (name[0] == '\0' || std::strlen(name) >= kNameSize)) return ERROR_INVALID_PARAMETER;
  CreateExitKey();
  ScopedPthreadLock table(tableLock);
  if (name != nullptr && FindByName(name) != nullptr) return ERROR_DUPLICATE_NAME;
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    if (slot.state.load() == kRetired) TryReclaim(slot);
    if (slot.state.load() != kFree) continue;
    if (!InitSlot(slot)) return ERROR_NOT_ENOUGH_MEMORY;
    std::uint32_t generation = (slot.generation.load() + 1) & 0xFFFFFFFFu;
    if (generation == 0) generation = 1;
    slot.generation.store(generation);
    slot.owner.store(0);
    slot.count = 0;
    slot.ownerDied = false;
    slot.opens = 1;
    if (name != nullptr) {
      std::strcpy(slot.name, name);
    } else {
      slot.name[0] = '\0';
    }
    if (initiallyOwned) {
      // Nobody else can reach the fresh mutex yet.
      slot.owner.store(PlatformKernelThreadId());
      slot.count = 1;
      NoteOwnership();
    }
    if (i >= slotsEverUsed.load()) slotsEverUsed.store(i + 1);
    slot.state.store(kLive);
    *handle = MakeHandle(i, generation);
    return NO_ERROR;
  }
  return ERROR_TOO_MANY_SEMAPHORES;
}

APIRET DosOpenMutexSem(PCSZ name, HMTX* handle) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  ScopedPthreadLock table(tableLock);
  Slot* slot = nullptr;
  if (name != nullptr) {
    slot = FindByName(name);
    if (slot == nullptr) return ERROR_SEM_NOT_FOUND;
    *handle = MakeHandle(static_cast<std::size_t>(slot - slots), slot->generation.load());
  } else {
    slot = SlotOf(*handle);
    if (slot == nullptr || !Names(*slot, *handle)) return ERROR_INVALID_HANDLE;
  }
  ++slot->opens;
  return NO_ERROR;
}

APIRET DosRequestMutexSem(HMTX handle, ULONG timeoutMs) {
  Slot* slot = SlotOf(handle);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  CountedUse use(*slot);
  if (!Names(*slot, handle)) return ERROR_INVALID_HANDLE;
  const pid_t me = PlatformKernelThreadId();
  if (slot->owner.load() == me) {
    ++slot->count;
    return NO_ERROR;
  }
  return Obtain(*slot, handle, timeoutMs, me);
}

APIRET DosReleaseMutexSem(HMTX handle) {
  Slot* slot = SlotOf(handle);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  CountedUse use(*slot);
  if (!Names(*slot, handle, true)) return ERROR_INVALID_HANDLE;
  if (slot->owner.load() != PlatformKernelThreadId()) return ERROR_NOT_OWNER;
  if (--slot->count == 0) LetGo(*slot, false);
  return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX handle) {
  ScopedPthreadLock table(tableLock);
  Slot* slot = SlotOf(handle);
  if (slot == nullptr || !Names(*slot, handle)) return ERROR_INVALID_HANDLE;
  if (--slot->opens > 0) return NO_ERROR;
  slot->state.store(kRetired);
  slot->name[0] = '\0';
  if (!TryReclaim(*slot)) {
    // Threads waiting for it learn that the handle is bad now.
    ScopedPthreadLock locked(slot->lock);
    slot->waiters.WakeAll();
  }
  return NO_ERROR;
}

void PlatformAbandonMutexes() {
  if (ownedByThisThread == 0) return;
  const pid_t me = PlatformKernelThreadId();
  const std::size_t used = slotsEverUsed.load();
  for (std::size_t i = 0; i < used && ownedByThisThread != 0; ++i) {
    Slot& slot = slots[i];
    if (slot.owner.load() != me) continue;
    CountedUse use(slot);
    LetGo(slot, true);
  }
}

// Mutex semaphores: a fixed table of robust pthread mutexes. The table keeps the
// owner and the recursion count itself, so the pthread mutex is locked once per
// ownership; a handle carries its slot and a generation, so a closed handle is
// recognised as bad even after its slot is used again. A slot is reused only
// when nobody holds or waits for its mutex.
#include "platform/mutex.h"
#include "platform/deadline.h"
#include "platform/kernel_tid.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kSlots = 1024;
constexpr std::size_t kNameSize = 64;

enum SlotState : int { kFree = 0, kLive = 1, kRetired = 2 };

struct Slot {
  pthread_mutex_t mutex{};
  std::atomic<int> state{kFree};
  std::atomic<std::uint32_t> generation{0};
  std::atomic<int> users{0};    // requests under way on this slot
  std::atomic<pid_t> owner{0};  // thread id of the owner, 0 when not owned
  ULONG count = 0;              // recursion count, written by the owner only
  ULONG opens = 0;              // under tableLock
  char name[kNameSize] = {};    // under tableLock; empty for an anonymous mutex
};

// Constant-initialised: the trap lock is created during static initialisation.
constinit Slot slots[kSlots]{};
pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;

struct TableGuard {
  TableGuard() { pthread_mutex_lock(&tableLock); }
  ~TableGuard() { pthread_mutex_unlock(&tableLock); }
};

HMTX MakeHandle(std::size_t index, std::uint32_t generation) {
  return (static_cast<HMTX>(generation) << 16) | static_cast<HMTX>(index + 1);
}

// The slot of a handle, or null: a live one, or with orRetired also one whose
// handle was closed (its owner may still release it).
Slot* Find(HMTX handle, bool orRetired = false) {
  std::size_t index = static_cast<std::size_t>(handle & 0xFFFF);
  if (index == 0 || index > kSlots) return nullptr;
  Slot& slot = slots[index - 1];
  int state = slot.state.load();
  if (!(state == kLive || (orRetired && state == kRetired)) ||
      slot.generation.load() != static_cast<std::uint32_t>(handle >> 16)) {
    return nullptr;
  }
  return &slot;
}

// Destroys a retired slot's mutex when nobody holds or waits for it.
bool TryReclaim(Slot& slot) {
  if (slot.state.load() != kRetired || slot.users.load() != 0 || slot.owner.load() != 0) return false;
  if (pthread_mutex_trylock(&slot.mutex) != 0) return false;
  pthread_mutex_unlock(&slot.mutex);
  pthread_mutex_destroy(&slot.mutex);
  slot.state.store(kFree);
  return true;
}

bool InitMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  bool ok = pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

Slot* FindByName(PCSZ name) {
  for (Slot& slot : slots) {
    if (slot.state.load() == kLive && slot.name[0] != '\0' && std::strcmp(slot.name, name) == 0) return &slot;
  }
  return nullptr;
}

// Locks the slot's pthread mutex for the calling thread (which does not own it).
APIRET Acquire(Slot& slot, ULONG timeoutMs, pid_t me) {
  int rc;
  if (timeoutMs == SEM_INDEFINITE_WAIT) {
    rc = pthread_mutex_lock(&slot.mutex);
  } else if (timeoutMs == 0) {
    rc = pthread_mutex_trylock(&slot.mutex);
  } else {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not follow pthread_mutex_clocklock; its build waits on
    // the wall clock instead, which it does follow. It follows an owner that died
    // only through a plain or a try lock, so a try comes first.
    rc = pthread_mutex_trylock(&slot.mutex);
    if (rc == EBUSY) {
      timespec deadline = PlatformDeadlineAfter(timeoutMs, CLOCK_REALTIME);
      do {
        rc = pthread_mutex_timedlock(&slot.mutex, &deadline);
      } while (rc == EINTR);
    }
#else
    timespec deadline = PlatformDeadlineAfter(timeoutMs);
    do {
      rc = pthread_mutex_clocklock(&slot.mutex, CLOCK_MONOTONIC, &deadline);
    } while (rc == EINTR);
#endif
  }
  if (rc == 0) {
    slot.owner.store(me);
    slot.count = 1;
    return NO_ERROR;
  }
  if (rc == EOWNERDEAD) {
    // The owner ended holding it: make it usable again and give it back, so the
    // caller can recover (close and create anew) without owning it.
    pthread_mutex_consistent(&slot.mutex);
    slot.owner.store(0);
    slot.count = 0;
    pthread_mutex_unlock(&slot.mutex);
    return ERROR_SEM_OWNER_DIED;
  }
  if (rc == EBUSY || rc == ETIMEDOUT) return ERROR_TIMEOUT;
  return ERROR_INVALID_HANDLE;  // ENOTRECOVERABLE and the like: the mutex is unusable
}

}  // namespace

APIRET DosCreateMutexSem(PCSZ name, HMTX* handle, ULONG, bool initiallyOwned) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  if (name != nullptr && (name[0] == '\0' || std::strlen(name) >= kNameSize)) return ERROR_INVALID_PARAMETER;
  TableGuard guard;
  if (name != nullptr && FindByName(name) != nullptr) return ERROR_DUPLICATE_NAME;
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    if (slot.state.load() == kRetired) TryReclaim(slot);
    if (slot.state.load() != kFree) continue;
    if (!InitMutex(&slot.mutex)) return ERROR_NOT_ENOUGH_MEMORY;
    std::uint32_t generation = (slot.generation.load() + 1) & 0xFFFFFFFFu;
    if (generation == 0) generation = 1;
    slot.generation.store(generation);
    slot.owner.store(0);
    slot.count = 0;
    slot.opens = 1;
    if (name != nullptr) {
      std::strcpy(slot.name, name);
    } else {
      slot.name[0] = '\0';
    }
    if (initiallyOwned) {
      // Nobody else can reach the fresh mutex yet, so this cannot wait; and a
      // mutex taken under the table lock without waiting orders no locks.
      pthread_mutex_trylock(&slot.mutex);
      slot.owner.store(PlatformKernelThreadId());
      slot.count = 1;
    }
    slot.state.store(kLive);
    *handle = MakeHandle(i, generation);
    return NO_ERROR;
  }
  return ERROR_TOO_MANY_SEMAPHORES;
}

APIRET DosOpenMutexSem(PCSZ name, HMTX* handle) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  TableGuard guard;
  Slot* slot = nullptr;
  if (name != nullptr) {
    slot = FindByName(name);
    if (slot == nullptr) return ERROR_SEM_NOT_FOUND;
    *handle = MakeHandle(static_cast<std::size_t>(slot - slots), slot->generation.load());
  } else {
    slot = Find(*handle);
    if (slot == nullptr) return ERROR_INVALID_HANDLE;
  }
  ++slot->opens;
  return NO_ERROR;
}

APIRET DosRequestMutexSem(HMTX handle, ULONG timeoutMs) {
  std::size_t index = static_cast<std::size_t>(handle & 0xFFFF);
  if (index == 0 || index > kSlots) return ERROR_INVALID_HANDLE;
  Slot& slot = slots[index - 1];
  slot.users.fetch_add(1);
  APIRET rc;
  pid_t me = PlatformKernelThreadId();
  if (Find(handle) == nullptr) {
    rc = ERROR_INVALID_HANDLE;
  } else if (slot.owner.load() == me) {
    ++slot.count;
    rc = NO_ERROR;
  } else {
    rc = Acquire(slot, timeoutMs, me);
    if (rc == NO_ERROR && Find(handle) == nullptr) {
      // Closed while this thread waited: nobody gets a closed mutex.
      slot.owner.store(0);
      slot.count = 0;
      pthread_mutex_unlock(&slot.mutex);
      rc = ERROR_INVALID_HANDLE;
    }
  }
  slot.users.fetch_sub(1);
  return rc;
}

APIRET DosReleaseMutexSem(HMTX handle) {
  Slot* slot = Find(handle, true);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  if (slot->owner.load() != PlatformKernelThreadId()) return ERROR_NOT_OWNER;
  if (--slot->count == 0) {
    slot->owner.store(0);
    pthread_mutex_unlock(&slot->mutex);
  }
  return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX handle) {
  TableGuard guard;
  Slot* slot = Find(handle);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  if (--slot->opens > 0) return NO_ERROR;
  slot->state.store(kRetired);
  slot->name[0] = '\0';
  TryReclaim(*slot);
  return NO_ERROR;
}

/*
 * Keeps a fixed table of callbacks and calls them once when the process ends. DosExitList edits
 * the table under listLock, and the first add also registers RunAtExit with the C library, which
 * leads to PlatformRunExitList. That function copies and empties the table under the lock, sorts
 * the copy and then calls the routines unlocked, so a change made while they run touches the table
 * and not the copy.
 */
#include "platform/exitlist.h"
#include "platform/scoped_lock.h"

#include <pthread.h>

#include <cstdlib>

namespace {

constexpr ULONG kCapacity = 64;
constexpr APIRET kInvalidFunction = 1;

struct SExitRoutine {
  PFNEXITLIST routine;
  ULONG order;
  // Breaks ties between equal orders. Table position cannot, because EXLST_REMOVE fills the gap
  // with the last entry.
  ULONG sequence;
};

pthread_mutex_t listLock = PTHREAD_MUTEX_INITIALIZER;
SExitRoutine routines[kCapacity];
ULONG routineCount = 0;
ULONG nextSequence = 0;
bool hooked = false;  // atexit and at_quick_exit registered
bool ran = false;     // the list has been run (it runs once)
bool running = false;

void RunAtExit() { PlatformRunExitList(TC_EXIT); }

SExitRoutine* Find(PFNEXITLIST routine) {
  for (ULONG i = 0; i < routineCount; ++i) {
    if (routines[i].routine == routine) return &routines[i];
  }
  return nullptr;
}

}  // namespace

APIRET DosExitList(ULONG orderCode, PFNEXITLIST routine) {
  const ULONG function = orderCode & 0xFF;
  ScopedPthreadLock lock(listLock);
  switch (function) {
    case EXLST_ADD: {
      if (routine == nullptr) return ERROR_INVALID_PARAMETER;
      // An orderCode of 0x0501 gives function 1 (EXLST_ADD) and order 5.
      const ULONG order = (orderCode >> 8) & 0xFF;
      if (SExitRoutine* listed = Find(routine)) {
        // The sequence stays, so the routine keeps its age among those of equal order.
        listed->order = order;
        return NO_ERROR;
      }
      if (routineCount == kCapacity) return ERROR_NOT_ENOUGH_MEMORY;
      if (!hooked) {
        hooked = true;
        std::atexit(RunAtExit);
        std::at_quick_exit(RunAtExit);
      }
      routines[routineCount++] = SExitRoutine{routine, order, nextSequence++};
      return NO_ERROR;
    }
    case EXLST_REMOVE: {
      if (routine == nullptr) return ERROR_INVALID_PARAMETER;
      SExitRoutine* listed = Find(routine);
      if (listed == nullptr) return kInvalidFunction;
      *listed = routines[--routineCount];
      return NO_ERROR;
    }
    case EXLST_EXIT: return running ? NO_ERROR : kInvalidFunction;
    default: return ERROR_INVALID_PARAMETER;
  }
}

void PlatformRunExitList(ULONG terminationCode) {
  SExitRoutine pending[kCapacity];
  ULONG count = 0;
  {
    ScopedPthreadLock lock(listLock);
    // Both hooks and a direct call can lead here; whichever comes first does the work.
    if (ran) return;
    ran = true;
    running = true;
    count = routineCount;
    for (ULONG i = 0; i < count; ++i) pending[i] = routines[i];
    routineCount = 0;
  }
  // Ascending order byte, then order of addition (a small insertion sort).
  for (ULONG i = 1; i < count; ++i) {
    SExitRoutine item = pending[i];
    ULONG j = i;
    while (j > 0 && (pending[j - 1].order > item.order ||
                     (pending[j - 1].order == item.order && pending[j - 1].sequence > item.sequence))) {
      pending[j] = pending[j - 1];
      --j;
    }
    pending[j] = item;
  }
  // Without the lock: a routine may call DosExitList itself.
  for (ULONG i = 0; i < count; ++i) pending[i].routine(terminationCode);
  ScopedPthreadLock lock(listLock);
  running = false;
}

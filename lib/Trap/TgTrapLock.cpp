#include "lib/Trap/TgTrapLock.h"

#include "platform/mustcomplete.h"
#include "platform/mutex.h"

namespace {

struct TrapLock {
  TrapLock() { DosCreateMutexSem(nullptr, &handle, 0, false); }
  ~TrapLock() { DosCloseMutexSem(handle); }
  HMTX handle = 0;
};

TrapLock trapLock;

}  // namespace

// Both run inside a must-complete section: a Ctrl-C that reached the trap handler
// while this thread is in the middle of taking or giving up the lock (the trap
// handler outside a signal handler, as for the allocator's exception) would ask
// for the mutex whose own bookkeeping its thread holds, and wait for ever. Held
// back, the signal arrives once the lock's state is whole again.
APIRET TgRequestTrapLock(ULONG timeoutMs) {
  PlatformMustCompleteSection section;
  return DosRequestMutexSem(trapLock.handle, timeoutMs);
}

void TgReleaseTrapLock() {
  PlatformMustCompleteSection section;
  DosReleaseMutexSem(trapLock.handle);
}

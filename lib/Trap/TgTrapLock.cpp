#include "lib/Trap/TgTrapLock.h"

#include "platform/mutex.h"

namespace {

struct TrapLock {
  TrapLock() { DosCreateMutexSem(nullptr, &handle, 0, false); }
  ~TrapLock() { DosCloseMutexSem(handle); }
  HMTX handle = 0;
};

TrapLock trapLock;

}  // namespace

APIRET TgRequestTrapLock(ULONG timeoutMs) { return DosRequestMutexSem(trapLock.handle, timeoutMs); }

void TgReleaseTrapLock() { DosReleaseMutexSem(trapLock.handle); }

// The critical section: one static mutex for the whole process, with the owner and
// the nesting kept here, so that a nested enter by the owner only counts and a
// leave by another thread is refused without touching the mutex.
#include "platform/critsec.h"

#include "platform/kernel_tid.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {
pthread_mutex_t criticalSection = PTHREAD_MUTEX_INITIALIZER;
std::atomic<pid_t> owner{0};
ULONG nesting = 0;  // written by the owner only
}  // namespace

APIRET DosEnterCritSec() {
  pid_t me = PlatformKernelThreadId();
  if (owner.load() == me) {
    ++nesting;
    return NO_ERROR;
  }
  pthread_mutex_lock(&criticalSection);
  owner.store(me);
  nesting = 1;
  return NO_ERROR;
}

APIRET DosExitCritSec() {
  if (owner.load() != PlatformKernelThreadId()) return ERROR_NOT_OWNER;
  if (--nesting == 0) {
    owner.store(0);
    pthread_mutex_unlock(&criticalSection);
  }
  return NO_ERROR;
}

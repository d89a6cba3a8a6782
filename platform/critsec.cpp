// The critical section: one static recursive mutex for the whole process.
#include "platform/critsec.h"

#include <pthread.h>

namespace {
pthread_mutex_t criticalSection = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
}

APIRET DosEnterCritSec() {
  pthread_mutex_lock(&criticalSection);
  return NO_ERROR;
}

APIRET DosExitCritSec() { return pthread_mutex_unlock(&criticalSection) == 0 ? NO_ERROR : ERROR_NOT_OWNER; }

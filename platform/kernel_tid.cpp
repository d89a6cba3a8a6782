#include "platform/kernel_tid.h"

#include <pthread.h>
#include <unistd.h>

namespace {
thread_local pid_t cachedId = 0;

// The child of a fork runs on a thread with a new id.
void ForgetInChild() { cachedId = 0; }

struct SForkHook {
  SForkHook() { pthread_atfork(nullptr, nullptr, ForgetInChild); }
} forkHook;
}  // namespace

pid_t PlatformKernelThreadId() {
  if (cachedId == 0) cachedId = gettid();
  return cachedId;
}

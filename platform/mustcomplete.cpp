// Must-complete sections: a per-thread level; the outermost section blocks the
// asynchronous signals for the thread and remembers which of them were blocked
// already, so that leaving it unblocks only the others.
#include "platform/mustcomplete.h"

#include <signal.h>

#include "platform/asynchronous_signals.h"
#include "platform/mustcomplete_state.h"

namespace {

struct SectionState {
  ULONG depth;
  sigset_t blockedBefore;  // those of the asynchronous signals blocked at the outermost enter
};
thread_local SectionState section{};

}  // namespace

APIRET DosEnterMustComplete(ULONG* nesting) {
  if (section.depth == 0) {
    const sigset_t block = AsynchronousSignalSet();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &block, &old);
    sigemptyset(&section.blockedBefore);
    for (int s : kAsynchronousSignals) {
      if (sigismember(&old, s) == 1) sigaddset(&section.blockedBefore, s);
    }
  }
  ++section.depth;
  if (nesting != nullptr) *nesting = section.depth;
  return NO_ERROR;
}

APIRET DosExitMustComplete(ULONG* nesting) {
  if (section.depth == 0) {
    if (nesting != nullptr) *nesting = 0;
    return ERROR_ALREADY_RESET;
  }
  --section.depth;
  if (section.depth == 0) {
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int s : kAsynchronousSignals) {
      if (sigismember(&section.blockedBefore, s) != 1) sigaddset(&unblock, s);
    }
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  }
  if (nesting != nullptr) *nesting = section.depth;
  return NO_ERROR;
}

ULONG PlatformMustCompleteDepth() { return section.depth; }

void PlatformSetMustCompleteDepth(ULONG depth) { section.depth = depth; }

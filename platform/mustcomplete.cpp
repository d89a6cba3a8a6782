// Must-complete sections: a per-thread level and a per-thread set of held-back
// signals. Once the dispatcher is installed a section costs no system call: the
// dispatcher notes an asynchronous signal that comes while the level is above 0
// and returns, and the outermost leave raises each noted signal again on the
// thread, where the dispatcher then handles it. Before the dispatcher is installed
// the outermost section blocks the signals instead and remembers which of them
// were blocked already, so that leaving it unblocks only the others.
#include "platform/mustcomplete.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

#include "platform/asynchronous_signals.h"
#include "platform/dispatch_state.h"
#include "platform/mustcomplete_state.h"

namespace {

struct SectionState {
  ULONG depth;
  bool masked;             // the outermost section blocked the signals itself
  sigset_t blockedBefore;  // then: those of them blocked at its enter
};
thread_local SectionState section{};
// The signals the dispatcher noted during the section, one bit per number.
thread_local std::atomic<unsigned> heldBack{0};

void BlockForSection() {
  const sigset_t block = AsynchronousSignalSet();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &block, &old);
  sigemptyset(&section.blockedBefore);
  for (int s : kAsynchronousSignals) {
    if (sigismember(&old, s) == 1) sigaddset(&section.blockedBefore, s);
  }
  section.masked = true;
}

void UnblockAfterSection() {
  section.masked = false;
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int s : kAsynchronousSignals) {
    if (sigismember(&section.blockedBefore, s) != 1) sigaddset(&unblock, s);
  }
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

}  // namespace

APIRET DosEnterMustComplete(ULONG* nesting) {
  if (section.depth == 0 && !PlatformDispatcherInstalled()) BlockForSection();
  section.depth = section.depth + 1;
  // The section's statements come after the new level, for the dispatcher too.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (nesting != nullptr) *nesting = section.depth;
  return NO_ERROR;
}

APIRET DosExitMustComplete(ULONG* nesting) {
  if (section.depth == 0) {
    if (nesting != nullptr) *nesting = 0;
    return ERROR_ALREADY_RESET;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  section.depth = section.depth - 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (section.depth == 0) {
    if (section.masked) UnblockAfterSection();
    PlatformDeliverHeldBackSignals();
  }
  if (nesting != nullptr) *nesting = section.depth;
  return NO_ERROR;
}

ULONG PlatformMustCompleteDepth() { return section.depth; }

void PlatformSetMustCompleteDepth(ULONG depth) {
  section.depth = depth;
  if (depth == 0) section.masked = false;  // the jump puts the signal mask back
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool PlatformHoldBackSignal(int signalNumber) {
  if (section.depth == 0) return false;
  heldBack.fetch_or(1u << signalNumber);
  return true;
}

void PlatformDeliverHeldBackSignals() {
  if (heldBack.load(std::memory_order_relaxed) == 0) return;
  const unsigned held = heldBack.exchange(0);
  const int savedErrno = errno;
  // In ascending numbers, the order in which the system delivers pending signals.
  for (int s = 1; s < 32; ++s) {
    if ((held & (1u << s)) != 0) raise(s);
  }
  errno = savedErrno;
}

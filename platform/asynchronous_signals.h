// Internal to the platform layer: the asynchronous signals. The dispatcher turns
// them into XCPT_SIGNAL, must-complete sections hold them back, and every library
// thread but the first keeps them blocked, so that they reach the first thread.
#pragma once

#include <signal.h>

inline constexpr int kAsynchronousSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// The set of them. Async-signal-safe.
inline sigset_t AsynchronousSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kAsynchronousSignals) sigaddset(&set, s);
  return set;
}

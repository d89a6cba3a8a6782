// Must-complete sections: while a thread is inside one, the asynchronous signals
// (SIGINT, SIGTERM, SIGQUIT, SIGHUP) are held back for it and the end of the
// thread requested from outside does not take effect. Both arrive when the
// outermost section is left. Once PlatformInstallDispatcher has run, entering and
// leaving cost no system call: a signal that comes inside a section is noted by
// the dispatcher and raised again on the thread by the outermost leave; each
// signal arrives once, after the section, however often it came (as a blocked one
// would). Then sections change no signal mask: a signal blocked on the thread
// stays blocked.
#pragma once

#include "platform/types.h"

// Enters one more level for the calling thread and stores the new level in
// *nesting (nesting may be null). Before the dispatcher is installed the outermost
// enter blocks the asynchronous signals for the thread. Always NO_ERROR.
// Async-signal-safe.
APIRET DosEnterMustComplete(ULONG* nesting);

// Leaves one level and stores the new level in *nesting. The outermost leave
// delivers the held-back signals: it raises the noted ones again on the thread in
// ascending numbers (the dispatcher then handles them; a program handler that ends
// the process does so inside this call), or, when the enter blocked them, unblocks
// those that were not blocked before the section began. errno is kept. Leaving
// when no section is open gives ERROR_ALREADY_RESET (300) and changes nothing.
// Async-signal-safe.
APIRET DosExitMustComplete(ULONG* nesting);

// The calling thread's current level (0 = in no section).
ULONG PlatformMustCompleteDepth();

// One level of a must-complete section for one scope: entered by the constructor,
// left by the destructor unless Leave has left it before. Async-signal-safe, so
// that the trap handler and the code it reaches can use it. This is the form for
// the library code beneath lib/Thread (lib/Trap); lib/Thread and everything above
// use CMustComplete (lib/Thread/CMustComplete.h), which counts several levels of
// one object on the same two calls.
class PlatformMustCompleteSection {
public:
  PlatformMustCompleteSection() { DosEnterMustComplete(nullptr); }
  ~PlatformMustCompleteSection() { Leave(); }
  PlatformMustCompleteSection(const PlatformMustCompleteSection&) = delete;
  PlatformMustCompleteSection& operator=(const PlatformMustCompleteSection&) = delete;

  // Leaves the level before the scope ends (once; later calls do nothing).
  void Leave() {
    if (!m_inside) return;
    m_inside = false;
    DosExitMustComplete(nullptr);
  }

private:
  bool m_inside = true;
};

// Must-complete sections: while a thread is inside one, the asynchronous signals
// (SIGINT, SIGTERM, SIGQUIT, SIGHUP) are held back for it and the end of the
// thread requested from outside does not take effect. Both arrive when the
// outermost section is left.
#pragma once

#include "platform/types.h"

// Enters one more level for the calling thread and stores the new level in
// *nesting (nesting may be null). The outermost enter blocks the asynchronous
// signals for the thread. Always NO_ERROR. Async-signal-safe.
APIRET DosEnterMustComplete(ULONG* nesting);

// Leaves one level and stores the new level in *nesting. The outermost leave
// unblocks those of the asynchronous signals that were not blocked before the
// section began, so held-back signals arrive by themselves. Leaving when no
// section is open gives ERROR_ALREADY_RESET (300) and changes nothing.
// Async-signal-safe.
APIRET DosExitMustComplete(ULONG* nesting);

// The calling thread's current level (0 = in no section).
ULONG PlatformMustCompleteDepth();

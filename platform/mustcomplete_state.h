// Internal to the platform layer: the must-complete level as the dispatcher and a
// recovery jump see it.
#pragma once

#include "platform/types.h"

// A recovery jump puts the level back (the jump restores the signal mask itself).
void PlatformSetMustCompleteDepth(ULONG depth);

// The dispatcher's question for an asynchronous signal: when the calling thread is
// inside a must-complete section, the signal is noted for the thread and true
// returned; it arrives again when the outermost section is left. Async-signal-safe.
bool PlatformHoldBackSignal(int signalNumber);

// Raises again on the calling thread, in ascending numbers, each signal noted by
// PlatformHoldBackSignal and forgets them. Called when the level comes to 0: by
// the outermost leave and after a recovery jump's state is put back (inside the
// dispatcher the raised signals wait for the jump, which unblocks them).
// Async-signal-safe; keeps errno.
void PlatformDeliverHeldBackSignals();

// The millisecond clock: elapsed time since a base value of the same clock.
#pragma once

#include "platform/types.h"

// The millisecond counter minus base, in wrapping 32-bit arithmetic, so a wrap of
// the counter between the two readings still gives the elapsed time. TgGetTime(0)
// is the counter itself. Async-signal-safe.
ULONG TgGetTime(ULONG base);

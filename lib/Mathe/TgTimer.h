// Millisecond time, a time anchor and the high-resolution time.
#pragma once

#include "platform/types.h"

// Milliseconds since system start (the system's millisecond counter, wrapping).
ULONG TgGetUlongTime();

// Stores the current millisecond count as the process's anchor.
void TgSetTimeAnchor();
// Milliseconds elapsed since the anchor (since start-up when none was set).
ULONG TgGetTimeAnchor();

// The time of the monotonic high-resolution clock since it started, split into
// days, hours, minutes, seconds and microseconds (each pointer may be null).
// NO_ERROR; the clock cannot fail here.
APIRET TgQueryHighResTime(ULONG* days, ULONG* hours, ULONG* minutes, ULONG* seconds, ULONG* microseconds);

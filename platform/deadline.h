// Absolute time-outs for the timed waits of the platform layer. Internal.
#pragma once

#include <time.h>

#include "platform/types.h"

// The moment ms milliseconds from now on the given clock.
timespec PlatformDeadlineAfter(ULONG ms, clockid_t clock = CLOCK_MONOTONIC);

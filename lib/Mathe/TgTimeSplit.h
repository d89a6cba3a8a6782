// Splitting durations into days, hours, minutes and seconds, and back.
#pragma once

#include "platform/types.h"

// Whole days in seconds; hours (mod 24), minutes (mod 60) and seconds (mod 60)
// through the pointers that are not null.
ULONG TgSplitSeconds(ULONG seconds, ULONG* hours, ULONG* minutes, ULONG* secs);

// Whole days in minutes; hours (mod 24) and minutes (mod 60) through the pointers
// that are not null.
ULONG TgSplitMinutes(ULONG minutes, ULONG* hours, ULONG* mins);

// days * 1440 + hours * 60 + minutes, and hours * 60 + minutes (32-bit, wrapping).
ULONG TgMinutesOfDays(ULONG days, ULONG hours, ULONG minutes);
ULONG TgMinutesOfHours(ULONG hours, ULONG minutes);

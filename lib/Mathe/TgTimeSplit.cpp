/*
 * Splits durations by repeated integer division, where each quotient feeds the next larger unit,
 * and joins them again by multiplication.
 */
#include "lib/Mathe/TgTimeSplit.h"

ULONG TgSplitSeconds(ULONG seconds, ULONG* hours, ULONG* minutes, ULONG* secs) {
  // 90061 seconds are 1501 minutes or 25 hours, which gives 1 day, 1 hour, 1 minute and 1 second.
  const ULONG totalMinutes = seconds / 60;
  const ULONG totalHours = totalMinutes / 60;
  if (hours != nullptr) *hours = totalHours % 24;
  if (minutes != nullptr) *minutes = totalMinutes % 60;
  if (secs != nullptr) *secs = seconds % 60;
  return totalHours / 24;
}

ULONG TgSplitMinutes(ULONG minutes, ULONG* hours, ULONG* mins) {
  const ULONG totalHours = minutes / 60;
  if (hours != nullptr) *hours = totalHours % 24;
  if (mins != nullptr) *mins = minutes % 60;
  return totalHours / 24;
}

ULONG TgMinutesOfDays(ULONG days, ULONG hours, ULONG minutes) { return days * 1440 + hours * 60 + minutes; }

ULONG TgMinutesOfHours(ULONG hours, ULONG minutes) { return hours * 60 + minutes; }

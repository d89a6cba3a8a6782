/*
 * Reads the clock and adds the wait to it as seconds and nanoseconds.
 */
#include "platform/deadline.h"

timespec PlatformDeadlineAfter(ULONG ms, clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  const long long nanos = now.tv_nsec + static_cast<long long>(ms % 1000) * 1000000LL;
  // 1500 ms at 10.7 s: nanos is 1200000000, one second carries, giving 12.2 s.
  now.tv_sec += static_cast<time_t>(ms / 1000) + static_cast<time_t>(nanos / 1000000000LL);
  now.tv_nsec = static_cast<long>(nanos % 1000000000LL);
  return now;
}

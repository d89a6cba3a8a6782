/*
 * Turns a class and delta into one nice value by linear steps within the class's band, then asks
 * the system for it.
 */
#include "platform/priority.h"

#include <sys/resource.h>

#include <cerrno>

APIRET PlatformSetPriority(ULONG priorityClass, ULONG delta, int* niceValue) {
  struct SBand {
    int low;   // nice value at delta 0
    int span;  // how far delta 31 raises it
  };
  static constexpr SBand kBands[5] = {{0, 0}, {19, 9}, {0, 9}, {-10, 5}, {-16, 4}};
  if (priorityClass > 4 || delta > 31) return ERROR_INVALID_PARAMETER;
  if (priorityClass == 0) {
    if (niceValue != nullptr) {
      errno = 0;
      *niceValue = getpriority(PRIO_PROCESS, 0);
    }
    return NO_ERROR;
  }
  const SBand& band = kBands[priorityClass];
  // Integer division drops the fraction: class 2 with delta 16 gives 0 - 144 / 31 = -4.
  const int value = band.low - static_cast<int>(delta) * band.span / 31;
  if (niceValue != nullptr) *niceValue = value;
  if (setpriority(PRIO_PROCESS, 0, value) != 0) return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

#include "wave/FormatTime.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/types.h"

void FormatTime(char* out, double seconds) {
  ULONG whole = static_cast<ULONG>(static_cast<std::int64_t>(seconds));
  const double fraction = seconds - static_cast<double>(static_cast<std::int64_t>(seconds));
  char fractionText[16];
  std::snprintf(fractionText, sizeof fractionText, "%.3f", fraction);
  // "0.250" shows as ".250"; a fraction that rounds to "1.000" is one more second,
  // so 59.9996 shows as 00:01:00.000, as "%.3f" of the whole time says.
  if (fractionText[0] == '1') {
    ++whole;
    std::strcpy(fractionText, "0.000");
  }
  const unsigned long s = whole % 60;
  const unsigned long m = (whole / 60) % 60;
  const unsigned long h = (whole / 3600) % 24;
  std::snprintf(out, 32, "%02lu:%02lu:%02lu%s", h, m, s, fractionText + 1);
}

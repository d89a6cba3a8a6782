#include <cstdint>
#include <cstdio>

#include "wave/CWave.h"

void FormatTime(char* out, double seconds) {
  const ULONG whole = static_cast<ULONG>(static_cast<std::int64_t>(seconds));
  const unsigned long s = whole % 60;
  const unsigned long m = (whole / 60) % 60;
  const unsigned long h = (whole / 3600) % 24;
  const double fraction = seconds - static_cast<double>(static_cast<std::int64_t>(seconds));
  char fractionText[16];
  std::snprintf(fractionText, sizeof fractionText, "%.3f", fraction);
  // "0.250" shows as ".250"; a fraction that rounds to "1.000" shows as ".000".
  std::snprintf(out, 32, "%02lu:%02lu:%02lu%s", h, m, s, fractionText + 1);
}

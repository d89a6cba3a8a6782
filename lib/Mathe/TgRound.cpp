/*
 * Rounds by scaling with a power of ten, splits a double by a divisor and multiplies out
 * factorials.
 */
#include "lib/Mathe/TgRound.h"

#include <cmath>

#include "lib/Trap/CTrapFrame.h"

double TgMathRunden(double value, LONG places) {
  CTrapFrame tf("TgMathRunden");
  const double factor = std::pow(10.0, places);
  const double scaled = value * factor;
  // A scale that overflows or shrinks to 0 would give infinity or NaN below, so the value comes
  // back unrounded.
  if (!std::isfinite(scaled) || factor == 0) return value;
  return std::round(scaled) / factor;
}

double TgSplitKomma(double* value, USHORT divisor) {
  CTrapFrame tf("TgSplitKomma");
  if (value == nullptr || divisor == 0) return 0;
  const double quotient = std::trunc(*value / divisor);
  const double remainder = *value - quotient * divisor;
  *value = quotient;
  // With 125 and 60, *value is now 2 and 5 is returned.
  return TgMathRunden(remainder, 0);
}

long double Fakultaet(USHORT n) {
  CTrapFrame tf("Fakultaet");
  if (n >= 1755) return -1;
  long double result = 1;
  for (USHORT i = 2; i <= n; ++i) result *= i;
  return result;
}

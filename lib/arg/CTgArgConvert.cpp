// Conversions of value texts. They read only their argument; the tool adds its own
// stricter checks on top of them.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "lib/arg/CTgArg.h"

// Optional white space and sign, then decimal digits in wrapping 32-bit arithmetic;
// the first other byte ends the number.
ULONG CTgArg::ToUlong(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  ULONG value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + (*p - '0');
  return negative ? 0u - value : value;
}

double CTgArg::ToDouble(const char* text) { return std::strtod(text, nullptr); }

void CTgArg::ToTime(const char*) { throw CString("%s", "Time noch nicht implementiert"); }

// Up to three integer fields separated by ":" (hh:mm:ss, mm:ss or s) and an
// optional fraction ".d" at the end.
double CTgArg::ToSeconds(const char* text) {
  ULONG field[3] = {0, 0, 0};
  ULONG fields = 0;
  ULONG colons = 0;
  double fraction = 0.0;
  const char* p = text;

  while (fields < 3 && *p != '\0') {
    if (*p == ':') {
      ++p;
      ++colons;
    }
    if (*p == '.') break;
    char* after = nullptr;
    long value = std::strtol(p, &after, 10);
    if (after == p) break;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    field[fields++] = static_cast<ULONG>(static_cast<LONG>(value));
    p = after;
  }
  if (*p == '.') {
    char* after = nullptr;
    fraction = std::strtod(p, &after);
    if (*after != '\0') throw CString("Error in %s", text);
  }
  if (colons > fields - 1u) throw CString("too many ':' in %s", text);

  ULONG hours = 0;
  ULONG minutes = 0;
  ULONG seconds = 0;
  if (fields >= 1) seconds = field[fields - 1];
  if (fields >= 2) minutes = field[fields - 2];
  if (fields >= 3) hours = field[fields - 3];
  if (hours > 23) throw CString("hh value > as 23 in %s", text);
  if (minutes > 59) throw CString("mm value > as 59 in %s", text);
  if (colons != 0 && seconds > 59) throw CString("ss value > as 59 in %s", text);
  const ULONG total = hours * 3600u + seconds + minutes * 60u;
  return static_cast<double>(total) + fraction;
}

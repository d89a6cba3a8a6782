#include "lib/Mathe/TgDate.h"

#include <cmath>
#include <cstdint>

#include "lib/Trap/CTrapFrame.h"

namespace {

bool IsLeapYear(ULONG year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days before 1 January of the year, in 64 bits: the years near the end of the
// 32-bit day count would wrap.
std::uint64_t DaysBeforeYear(ULONG year) {
  const std::uint64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

}  // namespace

ULONG TgGetDayOfMonth(ULONG month, ULONG year) {
  CTrapFrame tf("TgGetDayOfMonth");
  switch (month) {
    case 2: return IsLeapYear(year) ? 29 : 28;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 0;
  }
}

ULONG TgGetDays(ULONG day, ULONG month, ULONG year) {
  CTrapFrame tf("TgGetDays");
  if (year == 0 || day == 0 || day > TgGetDayOfMonth(month, year)) return kTgNoDay;
  std::uint64_t days = DaysBeforeYear(year);
  for (ULONG m = 1; m < month; ++m) days += TgGetDayOfMonth(m, year);
  days += day - 1;
  // Dates whose day number 32 bits cannot hold do not exist here either.
  return days >= kTgNoDay ? kTgNoDay : static_cast<ULONG>(days);
}

ULONG TgGetDaysOfDateTime(const DATETIME& dateTime) { return TgGetDays(dateTime.day, dateTime.month, dateTime.year); }

void TgGetDate(ULONG dayNumber, ULONG* day, ULONG* month, ULONG* year) {
  // A first guess of the year from the mean year length, then the search.
  ULONG y = static_cast<ULONG>(static_cast<double>(dayNumber) / 365.2425) + 1;
  while (y > 1 && DaysBeforeYear(y) > dayNumber) --y;
  while (DaysBeforeYear(y + 1) <= dayNumber) ++y;
  ULONG rest = static_cast<ULONG>(dayNumber - DaysBeforeYear(y));
  ULONG m = 1;
  while (rest >= TgGetDayOfMonth(m, y)) {
    rest -= TgGetDayOfMonth(m, y);
    ++m;
  }
  if (day != nullptr) *day = rest + 1;
  if (month != nullptr) *month = m;
  if (year != nullptr) *year = y;
}

ULONG TgQueryOstern(ULONG year, ULONG* day, ULONG* month) {
  CTrapFrame tf("TgQueryOstern");
  const ULONG a = year % 19;
  const ULONG b = year / 100;
  const ULONG c = year % 100;
  const ULONG d = b / 4;
  const ULONG e = b % 4;
  const ULONG f = (b + 8) / 25;
  const ULONG g = (b - f + 1) / 3;
  const ULONG h = (19 * a + b - d - g + 15) % 30;
  const ULONG i = c / 4;
  const ULONG k = c % 4;
  const ULONG l = (32 + 2 * e + 2 * i - h - k) % 7;  // h <= 29 and k <= 3: never below 0
  const ULONG m = (a + 11 * h + 22 * l) / 451;
  const ULONG n = h + l + 114 - 7 * m;
  const ULONG easterMonth = n / 31;
  const ULONG easterDay = n % 31 + 1;
  if (day != nullptr) *day = easterDay;
  if (month != nullptr) *month = easterMonth;
  return easterMonth * 65536 + easterDay;
}

double TgDateTimeToDouble(const DATETIME& dateTime) {
  CTrapFrame tf("TgDateTimeToDouble");
  const double days = TgGetDaysOfDateTime(dateTime);
  const double seconds = ((days * 24 + dateTime.hours) * 60 + dateTime.minutes) * 60 + dateTime.seconds;
  return seconds * 100 + dateTime.hundredths;
}

void TgDoubleToDateTime(double hundredths, DATETIME* dateTime) {
  CTrapFrame tf("TgDoubleToDateTime");
  if (dateTime == nullptr) return;
  double value = std::isfinite(hundredths) && hundredths > 0 ? std::floor(hundredths) : 0;
  const double maxValue = 4294967294.0 * 8640000.0;  // the last day a day number holds
  if (value > maxValue) value = maxValue;
  const double dayCount = std::floor(value / 8640000);
  double rest = value - dayCount * 8640000;
  const ULONG inDay = static_cast<ULONG>(rest);  // hundredths within the day
  const ULONG dayNumber = static_cast<ULONG>(dayCount);
  ULONG day = 0, month = 0, year = 0;
  TgGetDate(dayNumber, &day, &month, &year);
  dateTime->hundredths = static_cast<BYTE>(inDay % 100);
  dateTime->seconds = static_cast<BYTE>(inDay / 100 % 60);
  dateTime->minutes = static_cast<BYTE>(inDay / 6000 % 60);
  dateTime->hours = static_cast<BYTE>(inDay / 360000);
  dateTime->day = static_cast<BYTE>(day);
  dateTime->month = static_cast<BYTE>(month);
  dateTime->year = static_cast<USHORT>(year);
  // The weekday of the date itself: its day number, not rounded to the nearest
  // day, so that afternoons keep their date's weekday.
  dateTime->weekday = static_cast<BYTE>(dayNumber % 7 + 1);
}

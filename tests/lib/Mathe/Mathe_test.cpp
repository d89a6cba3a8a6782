/*
 * Checks the time splitting, calendar, rounding and timer functions against fixed figures and
 * against their own inverses. Dates go through a day number that starts with 0 at 1.1.1, and the
 * date-time test builds on the same number, scaled to hundredths of a second in a double.
 * Functions with several results write them through pointers and return one more value, so the
 * tests look at both. The timer results depend on the clock and are held to ranges.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lib/Mathe/TgDate.h"
#include "lib/Mathe/TgRound.h"
#include "lib/Mathe/TgTimeSplit.h"
#include "lib/Mathe/TgTimer.h"

namespace {

TEST(TgSplitSeconds, Table) {
  struct Case {
    ULONG seconds, days, hours, minutes, secs;
  };
  // 90061 = 86400 + 3600 + 60 + 1 gives one of each unit. The largest 32-bit value is 49710 days
  // with 23295 seconds left, which are 6 h, 28 min and 15 s.
  const Case cases[] = {
      {0, 0, 0, 0, 0},     {3661, 0, 1, 1, 1},  {86399, 0, 23, 59, 59},
      {86400, 1, 0, 0, 0}, {90061, 1, 1, 1, 1}, {4294967295u, 49710, 6, 28, 15},
  };
  for (const Case& c : cases) {
    // The start value 99 occurs in no expected result, so an output that is not written fails.
    ULONG h = 99, m = 99, s = 99;
    EXPECT_EQ(TgSplitSeconds(c.seconds, &h, &m, &s), c.days) << c.seconds;
    EXPECT_EQ(h, c.hours) << c.seconds;
    EXPECT_EQ(m, c.minutes) << c.seconds;
    EXPECT_EQ(s, c.secs) << c.seconds;
  }
  // Null is accepted for the outputs a caller does not want.
  EXPECT_EQ(TgSplitSeconds(90061, nullptr, nullptr, nullptr), 1u);
}

TEST(TgSplitMinutes, SplitAndBack) {
  ULONG h = 0, m = 0;
  // 3 * 1440 + 5 * 60 + 7 = 4627 minutes, taken apart again into the same three figures.
  EXPECT_EQ(TgSplitMinutes(TgMinutesOfDays(3, 5, 7), &h, &m), 3u);
  EXPECT_EQ(h, 5u);
  EXPECT_EQ(m, 7u);
  EXPECT_EQ(TgMinutesOfHours(2, 30), 150u);
}

TEST(TgDate, DayNumbers) {
  EXPECT_EQ(TgGetDays(1, 1, 1), 0u);
  EXPECT_EQ(TgGetDays(1, 1, 2000), 730119u);
  EXPECT_EQ(TgGetDays(1, 3, 2000) - TgGetDays(28, 2, 2000), 2u);  // 2000 is a leap year
  EXPECT_EQ(TgGetDays(1, 3, 1900) - TgGetDays(28, 2, 1900), 1u);  // 1900 is not
  EXPECT_EQ(TgGetDays(30, 2, 2001), kTgNoDay);
  EXPECT_EQ(TgGetDays(1, 13, 2001), kTgNoDay);
  EXPECT_EQ(TgGetDays(1, 1, 0), kTgNoDay);
  EXPECT_EQ(TgGetDayOfMonth(2, 2024), 29u);
  EXPECT_EQ(TgGetDayOfMonth(2, 2100), 28u);
  EXPECT_EQ(TgGetDayOfMonth(4, 2100), 30u);
  EXPECT_EQ(TgGetDayOfMonth(12, 2100), 31u);
  EXPECT_EQ(TgGetDayOfMonth(0, 2100), 0u);
}

TEST(TgDate, DayNumberRoundTrip) {
  // 58 and 59 are 28 February and 1 March of year 1, 365 is the first day of year 2, 730178 is 29
  // February 2000.
  for (ULONG n : {0u, 58u, 59u, 365u, 730119u, 730178u, 738885u, 3652058u, 4294967294u}) {
    ULONG d = 0, m = 0, y = 0;
    TgGetDate(n, &d, &m, &y);
    EXPECT_EQ(TgGetDays(d, m, y), n) << n;
  }
  ULONG d = 0, m = 0, y = 0;
  TgGetDate(730119 + 59, &d, &m, &y);
  EXPECT_EQ(d, 29u);
  EXPECT_EQ(m, 2u);
  EXPECT_EQ(y, 2000u);
  // The end of the 32-bit day count: no wrap in between, nothing beyond it.
  TgGetDate(4294967294u, &d, &m, &y);
  EXPECT_EQ(d, 19u);
  EXPECT_EQ(m, 1u);
  EXPECT_EQ(y, 11759222u);
  EXPECT_EQ(TgGetDays(20, 1, 11759222), kTgNoDay);
  EXPECT_EQ(TgGetDays(1, 1, 4000000000u), kTgNoDay);
}

TEST(TgQueryOstern, KnownYears) {
  struct Case {
    ULONG year, month, day;
  };
  // 22 March and 25 April are the earliest and latest possible Easter dates.
  const Case cases[] = {{1818, 3, 22}, {1943, 4, 25}, {1961, 4, 2},  {2000, 4, 23},
                        {2019, 4, 21}, {2024, 3, 31}, {2025, 4, 20}, {2038, 4, 25}};
  for (const Case& c : cases) {
    ULONG d = 0, m = 0;
    // The return value packs the month above the low 16 bits: 23 April 2000 is 4 * 65536 + 23 =
    // 262167.
    EXPECT_EQ(TgQueryOstern(c.year, &d, &m), c.month * 65536 + c.day) << c.year;
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(m, c.month);
  }
}

TEST(TgDate, DateTimeAsHundredthsAndBack) {
  DATETIME in{};
  in.day = 29;
  in.month = 2;
  in.year = 2024;
  in.hours = 18;
  in.minutes = 45;
  in.seconds = 30;
  in.hundredths = 99;
  in.timezone = -60;
  const double value = TgDateTimeToDouble(in);
  // The factor 24.0 moves the sum into double before it outgrows 32 bits; whole numbers of this
  // size are exact there, so EXPECT_EQ is right.
  EXPECT_EQ(value, ((TgGetDays(29, 2, 2024) * 24.0 + 18) * 60 + 45) * 60 * 100 + 30 * 100 + 99);
  DATETIME out{};
  // The double carries no time zone, so the caller sets it beforehand and the conversion must
  // leave it.
  out.timezone = -60;
  TgDoubleToDateTime(value, &out);
  EXPECT_EQ(out.day, 29);
  EXPECT_EQ(out.month, 2);
  EXPECT_EQ(out.year, 2024);
  EXPECT_EQ(out.hours, 18);
  EXPECT_EQ(out.minutes, 45);
  EXPECT_EQ(out.seconds, 30);
  EXPECT_EQ(out.hundredths, 99);
  EXPECT_EQ(out.timezone, -60);
  EXPECT_EQ(out.weekday, 4);  // a Thursday, also in the evening (Monday = 1)
}

TEST(TgRound, RoundingSplittingFactorial) {
  EXPECT_DOUBLE_EQ(TgMathRunden(2.345, 2), 2.35);
  // Halves go away from zero, and negative places round before the decimal point: 1250 is 12.5
  // hundreds and becomes 1300.
  EXPECT_DOUBLE_EQ(TgMathRunden(-2.5, 0), -3.0);
  EXPECT_DOUBLE_EQ(TgMathRunden(1250, -2), 1300);
  double v = 100;
  // The remainder is returned and the quotient replaces the value: 100 = 14 * 7 + 2. A divisor of
  // 0 returns 0 and leaves the value.
  EXPECT_DOUBLE_EQ(TgSplitKomma(&v, 7), 2);
  EXPECT_DOUBLE_EQ(v, 14);
  double w = 5;
  EXPECT_DOUBLE_EQ(TgSplitKomma(&w, 0), 0);
  EXPECT_DOUBLE_EQ(w, 5);
  EXPECT_EQ(Fakultaet(0), 1.0L);
  EXPECT_EQ(Fakultaet(10), 3628800.0L);
  // This needs the range of the 80-bit long double, where 1754! is the last finite factorial; a
  // 64-bit double ends at 170!.
  EXPECT_TRUE(std::isfinite(Fakultaet(1754)));
  EXPECT_EQ(Fakultaet(1755), -1.0L);
}

TEST(TgTimer, AnchorAndHighResolutionTime) {
  TgSetTimeAnchor();
  EXPECT_LT(TgGetTimeAnchor(), 60000u);
  // The start values lie outside the ranges checked below, so an output left unwritten fails.
  ULONG d = 0, h = 99, m = 99, s = 99, us = 9999999;
  EXPECT_EQ(TgQueryHighResTime(&d, &h, &m, &s, &us), NO_ERROR);
  EXPECT_LT(h, 24u);
  EXPECT_LT(m, 60u);
  EXPECT_LT(s, 60u);
  EXPECT_LT(us, 1000000u);
}

}  // namespace

// Calendar helpers: Gregorian calendar extended backwards to year 1. A day number
// counts days from 1 January of year 1, which is day 0.
#pragma once

#include "platform/info.h"
#include "platform/types.h"

// Returned for a date that does not exist (month outside 1..12, day outside the
// month, year 0).
inline constexpr ULONG kTgNoDay = 0xFFFFFFFFu;

// Days of a month in a year (28 or 29 for February); 0 for a month outside 1..12.
ULONG TgGetDayOfMonth(ULONG month, ULONG year);

// Day number of a date; 1 January 2000 is day 730119. kTgNoDay for no such date
// and for dates past 19 January 11759222, whose numbers 32 bits do not hold.
ULONG TgGetDays(ULONG day, ULONG month, ULONG year);

// Day number of the date in a date-and-time record.
ULONG TgGetDaysOfDateTime(const DATETIME& dateTime);

// Day, month and year of a day number (each pointer may be null).
void TgGetDate(ULONG dayNumber, ULONG* day, ULONG* month, ULONG* year);

// Date of Easter Sunday of a year (Gregorian computus) through the pointers (may
// be null); returns month * 65536 + day.
ULONG TgQueryOstern(ULONG year, ULONG* day, ULONG* month);

// A date and time as hundredths of a second since 1 January of year 1, 00:00.
double TgDateTimeToDouble(const DATETIME& dateTime);

// The reverse: fills date, time and weekday (day number mod 7 + 1, so 1 for a
// Monday and 7 for a Sunday); the time zone stays as it is. Negative values give
// day 0.
void TgDoubleToDateTime(double hundredths, DATETIME* dateTime);

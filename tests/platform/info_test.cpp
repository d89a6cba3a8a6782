/*
 * Checks the system values, date and time readings, time-zone offsets and beep of the platform
 * layer. For readings inside a signal handler, ReadTimeInHandler is set as the program handler and
 * leaves its result in the global inHandler, which the test compares with ordinary readings. The
 * dispatcher is installed and the handler set before the signal is raised. The zone test puts one
 * TZ value after another in place through ZoneSetting and compares the platform's offset with the
 * C library's at the same moments.
 */
#include "platform/info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "support/StdoutCapture.h"

namespace {

TEST(SysInfo, GivesTheRequestedRangeAndChecksIt) {
  ULONG values[QSV_MAX] = {};
  ASSERT_EQ(DosQuerySysInfo(1, QSV_MAX, values, sizeof values), NO_ERROR);
  // The values are numbered from 1 and the array from 0, so with a range starting at 1 each value
  // sits one place below its number.
  EXPECT_EQ(values[QSV_PAGE_SIZE - 1], 4096u);
  EXPECT_GT(values[QSV_TOTPHYSMEM - 1], 0u);
  ULONG ms = 0;
  ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms), NO_ERROR);
  // The subtraction is unsigned, so it stays right if the counter wraps in between: from 5 before
  // the wrap to 5 after it gives 10.
  EXPECT_LE(static_cast<ULONG>(DosQueryMsCount() - ms), 1000u);

  // The refused ranges are a start below 1, a start after the end and an end past the last value.
  EXPECT_EQ(DosQuerySysInfo(0, 1, values, sizeof values), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(5, 4, values, sizeof values), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(1, QSV_MAX + 1, values, sizeof values), ERROR_INVALID_PARAMETER);
  // Seven bytes cannot hold two values.
  EXPECT_EQ(DosQuerySysInfo(1, 2, values, 7), ERROR_BUFFER_OVERFLOW);
}

// A handler receives only the signal number, so its reading has to go through a global.
DATETIME inHandler{};
void ReadTimeInHandler(int) { DosGetDateTime(&inHandler); }

// Compares down to the hour. Minutes and smaller fields are left out because they can move on
// between two readings.
bool SameDate(const DATETIME& a, const DATETIME& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.weekday == b.weekday && a.hours == b.hours &&
         a.timezone == b.timezone;
}

TEST(DateTime, InsideASignalHandlerMatchesTheOrdinaryReading) {
  PlatformInstallDispatcher();
  DATETIME before{}, after{};
  DosGetDateTime(&before);
  EXPECT_GE(before.year, 2020);
  EXPECT_GE(before.month, 1);
  EXPECT_LE(before.month, 12);
  EXPECT_LE(before.weekday, 6);
  PlatformSignalHandler previous = PlatformSetProgramSignalHandler(PLATFORM_SIGINT, ReadTimeInHandler);
  PlatformRaiseSignal(PLATFORM_SIGINT);
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, previous);
  DosGetDateTime(&after);
  // The handler ran between the two readings. If the hour turns in that time, say from 10:59:59 to
  // 11:00:00, its result still matches one of them.
  EXPECT_TRUE(SameDate(inHandler, before) || SameDate(inHandler, after));
}

// The zone as the C library reads it, for comparison.
int LibraryZoneMinutes(std::int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&when, &local);
  // The C library counts seconds east of UTC, the platform minutes west, hence the sign: nine
  // hours east is 32400 seconds and becomes -540.
  return static_cast<int>(-local.tm_gmtoff / 60);
}

// Sets TZ for one scope and restores it at the end. A null zone removes the variable, which is a
// different case from setting it to an empty string.
class ZoneSetting {
public:
  explicit ZoneSetting(const char* zone) {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    // Copied, because the pointer from getenv may no longer be valid once the variable is changed.
    if (m_had) m_old = old;
    if (zone == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", zone, 1);
    }
    // localtime_r is not required to look at TZ again by itself, so the library must be told of
    // every change, here and when restoring.
    tzset();
  }
  ~ZoneSetting() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

private:
  bool m_had = false;
  std::string m_old;
};

// The zone file and rule reading agrees with the C library for zone files,
// rules of every form, offsets in minutes, both hemispheres, every three hours
// of a year (so every change of it), and years past the files' tables, where
// their footer rule holds.
TEST(ZoneMinutes, AgreeWithTheCLibrary) {
  const char* zones[] = {nullptr,
                         "",
                         "UTC0",
                         "JST-9",
                         "<+0330>-3:30",
                         "CET-1CEST,M3.5.0,M10.5.0/3",
                         "AEST-10AEDT,M10.1.0,M4.1.0/3",
                         "EST5EDT",
                         "EST5EDT4,M3.2.0,M11.1.0",
                         "WART4WARST,J1/0,J365/25",
                         "XXX3YYY,100/1:30,280",
                         "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
                         "Europe/Berlin",
                         ":America/New_York",
                         "Australia/Sydney",
                         "America/St_Johns",
                         "America/Sao_Paulo",
                         "Asia/Kathmandu",
                         "/usr/share/zoneinfo/Pacific/Chatham",
                         "No/Such/Zone"};
  std::vector<std::int64_t> moments;
  const std::int64_t year2025 = 1735689600;  // 2025-01-01 00:00 UTC
  // Eight moments a day for 366 days give 2928, running one day into 2026.
  for (std::int64_t t = year2025; t < year2025 + 366 * 86400; t += 3 * 3600) moments.push_back(t);
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{315532800}, std::int64_t{2224540800}, std::int64_t{2240179200},
                         std::int64_t{4102444800}}) {
    moments.push_back(t);  // 1970, 1980, 2040-07-01, 2040-12-30, 2100
  }
  for (const char* zone : zones) {
    ZoneSetting setting(zone);
    int mismatches = 0;
    for (std::int64_t t : moments) {
      // The count goes up only on a mismatch, and just the first three per zone are reported, so a
      // wrong zone does not flood the output.
      if (PlatformZoneMinutesAt(t) != LibraryZoneMinutes(t) && ++mismatches <= 3) {
        ADD_FAILURE() << "TZ " << (zone != nullptr ? zone : "(unset)") << " at " << t << ": "
                      << PlatformZoneMinutesAt(t) << " instead of " << LibraryZoneMinutes(t);
      }
    }
  }
}

// In a process that has not read the time yet, a signal handler's first reading
// has the zone already (nothing reads it at start-up any more).
TEST(DateTime, AHandlersFirstReadingHasTheZone) {
  // This style runs the test program afresh for the child, so no earlier test has read the time
  // there. Five and a half hours east must appear as -330.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("TZ", "<+0530>-5:30", 1);
        PlatformInstallDispatcher();
        PlatformSetProgramSignalHandler(PLATFORM_SIGINT, ReadTimeInHandler);
        PlatformRaiseSignal(PLATFORM_SIGINT);
        DATETIME ordinary{};
        DosGetDateTime(&ordinary);
        std::fprintf(stderr, "zone %d, ordinary %d\n", inHandler.timezone, ordinary.timezone);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "zone -330, ordinary -330");
}

TEST(Beep, RefusesBadFrequenciesAndNeverWritesToStandardOutput) {
  // Capturing has to begin before the first beep, or its output would escape the check.
  testsupport::StdoutCapture capture;
  EXPECT_EQ(DosBeep(1000, 1), NO_ERROR);
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(DosBeep(0, 1), ERROR_INVALID_FREQUENCY);
  EXPECT_EQ(DosBeep(40000, 1), ERROR_INVALID_FREQUENCY);
}

}  // namespace

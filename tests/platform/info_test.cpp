/*
 * Checks the system information, clock and beep calls through the values and error codes they
 * return. The clock test is the one that depends on order: it takes an ordinary reading, raises a
 * signal whose handler stores a second reading in a shared global, then takes a third, so that the
 * handler's reading lies between two known ones.
 */
#include "platform/info.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/exceptions.h"
#include "support/StdoutCapture.h"

namespace {

TEST(SysInfo, GivesTheRequestedRangeAndChecksIt) {
  ULONG values[QSV_MAX] = {};
  ASSERT_EQ(DosQuerySysInfo(1, QSV_MAX, values, sizeof values), NO_ERROR);
  EXPECT_EQ(values[QSV_PAGE_SIZE - 1], 4096u);
  EXPECT_GT(values[QSV_TOTPHYSMEM - 1], 0u);
  ULONG ms = 0;
  ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms), NO_ERROR);
  // The subtraction is unsigned, so the difference stays small even if the counter wraps to zero
  // between the two readings.
  EXPECT_LE(static_cast<ULONG>(DosQueryMsCount() - ms), 1000u);

  EXPECT_EQ(DosQuerySysInfo(0, 1, values, sizeof values), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(5, 4, values, sizeof values), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(1, QSV_MAX + 1, values, sizeof values), ERROR_INVALID_PARAMETER);
  // Seven bytes cannot hold two ULONG values, so the range is valid and only the buffer is
  // refused.
  EXPECT_EQ(DosQuerySysInfo(1, 2, values, 7), ERROR_BUFFER_OVERFLOW);
}

DATETIME inHandler{};
void ReadTimeInHandler(int) { DosGetDateTime(&inHandler); }

// Minutes and seconds are left out because they may move on between two readings.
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
  // If the hour or day turns during the test, the handler's reading equals just one of the two
  // neighbours, so either match is enough.
  EXPECT_TRUE(SameDate(inHandler, before) || SameDate(inHandler, after));
}

TEST(Beep, RefusesBadFrequenciesAndNeverWritesToStandardOutput) {
  testsupport::StdoutCapture capture;
  EXPECT_EQ(DosBeep(1000, 1), NO_ERROR);
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(DosBeep(0, 1), ERROR_INVALID_FREQUENCY);
  EXPECT_EQ(DosBeep(40000, 1), ERROR_INVALID_FREQUENCY);
}

}  // namespace

// System information: the millisecond counter, system values, date and time, tones,
// and a plain sleep.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Milliseconds of a monotonic clock, wrapping at 2^32; only differences mean
// anything. Async-signal-safe.
ULONG DosQueryMsCount();

// Indexes of DosQuerySysInfo.
inline constexpr ULONG QSV_MAX_PATH_LENGTH = 1;
inline constexpr ULONG QSV_MAX_TEXT_SESSIONS = 2;
inline constexpr ULONG QSV_MAX_PM_SESSIONS = 3;
inline constexpr ULONG QSV_MAX_VDM_SESSIONS = 4;
inline constexpr ULONG QSV_BOOT_DRIVE = 5;
inline constexpr ULONG QSV_DYN_PRI_VARIATION = 6;
inline constexpr ULONG QSV_MAX_WAIT = 7;
inline constexpr ULONG QSV_MIN_SLICE = 8;
inline constexpr ULONG QSV_MAX_SLICE = 9;
inline constexpr ULONG QSV_PAGE_SIZE = 10;
inline constexpr ULONG QSV_VERSION_MAJOR = 11;
inline constexpr ULONG QSV_VERSION_MINOR = 12;
inline constexpr ULONG QSV_VERSION_REVISION = 13;
inline constexpr ULONG QSV_MS_COUNT = 14;
inline constexpr ULONG QSV_TIME_LOW = 15;
inline constexpr ULONG QSV_TIME_HIGH = 16;
inline constexpr ULONG QSV_TOTPHYSMEM = 17;
inline constexpr ULONG QSV_TOTRESMEM = 18;
inline constexpr ULONG QSV_TOTAVAILMEM = 19;
inline constexpr ULONG QSV_MAXPRMEM = 20;
inline constexpr ULONG QSV_MAXSHMEM = 21;
inline constexpr ULONG QSV_TIMER_INTERVAL = 22;
inline constexpr ULONG QSV_MAX_COMP_LENGTH = 23;
inline constexpr ULONG QSV_MAX = 23;

// Stores the values of indexes first..last as ULONGs into buffer, Linux's nearest
// values: PATH_MAX for the path length, 1 text session, the page size, the
// millisecond counter of DosQueryMsCount, the time as seconds since 1970 split
// into low and high word, memory figures from sysinfo (bytes, capped at
// 0xFFFFFFFF), a timer interval of 10 (tenths of a millisecond), NAME_MAX for a
// path component, and a fixed version 20.45.0; values without a Linux counterpart
// (window and DOS sessions, boot drive, priority variation, wait and time
// slices) are 0.
// ERROR_INVALID_PARAMETER (87) for an index outside 1..23 or first > last,
// ERROR_BUFFER_OVERFLOW (111) when bufferSize is too small. Async-signal-safe.
APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buffer, ULONG bufferSize);

struct DATETIME {
  BYTE hours;
  BYTE minutes;
  BYTE seconds;
  BYTE hundredths;
  BYTE day;
  BYTE month;
  USHORT year;
  SHORT timezone;  // minutes west of UTC (UTC minus local time)
  BYTE weekday;    // 0 = Sunday
};

// The local date and time. Always NO_ERROR. Inside a signal handler the time-zone
// offset of the last ordinary call is used, or when there was none the one
// PlatformZoneMinutesAt gives, so it is async-signal-safe. Nothing reads the zone
// before the first call.
APIRET DosGetDateTime(DATETIME* dateTime);

// UTC minus local time in minutes at a moment (seconds since 1970), in the zone
// the C library uses (TZ, else /etc/localtime), read from the zone file or the TZ
// rule without the C library's zone code: raw file calls and the stack only.
// Async-signal-safe.
int PlatformZoneMinutesAt(std::int64_t seconds);

// Sounds a tone: one BEL to /dev/tty when it can be opened, then waits durationMs
// so that a series keeps its rhythm; without a terminal nothing happens and there
// is no wait. Never writes to standard output. ERROR_INVALID_FREQUENCY (395) for a
// frequency outside 37..32767. Async-signal-safe.
APIRET DosBeep(ULONG frequency, ULONG durationMs);

// Sleeps ms milliseconds (resumed after signals). Async-signal-safe.
void PlatformSleepMs(ULONG ms);

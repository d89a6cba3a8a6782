// System information on Linux: CLOCK_MONOTONIC, sysinfo, localtime_r, /dev/tty.
#include "platform/info.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/exceptions.h"

namespace {

// UTC minus local time in minutes, as of the last ordinary DosGetDateTime call.
std::atomic<int> lastZoneMinutes{0};

// Saturates instead of truncating: a plain cast would turn 8 GiB (0x200000000) into 0, while this
// gives 0xFFFFFFFF.
ULONG Clamp32(unsigned long long value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(value); }

// Splits seconds since 1970 into a calendar date and time of day without taking
// any lock (gmtime_r and localtime_r share the time-zone lock).
void CivilTime(std::int64_t seconds, tm* out) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a step back to make rest 0..86399:
  // second -1 becomes day -1 with rest 86399, which is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  out->tm_hour = static_cast<int>(rest / 3600);
  out->tm_min = static_cast<int>(rest / 60 % 60);
  out->tm_sec = static_cast<int>(rest % 60);
  // Adding 11 keeps the sum positive, since days % 7 can be as low as -6. Day 0 gives 4 and day -1
  // gives 3.
  out->tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // Counts from 1 March of year 0, so that a leap day falls at the end of its year. Day 0 becomes
  // 719468.
  std::int64_t z = days + 719468;
  // An era is 400 years, or 146097 days; the subtraction makes the division round down for
  // negative z. 719468 lies in era 4, at day 135080.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days before dividing by 365: 135080 - 92 + 3 - 0 = 134991, giving year 369
  // of the era.
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0, and five of them from March span 153 days. Day 306 of the year
  // gives mp 10 and day 1, so January; January and February belong to the next calendar year,
  // hence 1970.
  std::int64_t mp = (5 * dayOfYear + 2) / 153;
  std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  out->tm_mday = static_cast<int>(day);
  out->tm_mon = static_cast<int>(month - 1);
  out->tm_year = static_cast<int>(year - 1900);
}

// Its constructor runs during static initialization, so a later call in a signal handler finds a
// stored offset instead of the initial 0, which would mean UTC.
struct ZoneAtStart {
  ZoneAtStart() {
    DATETIME ignored;
    DosGetDateTime(&ignored);
  }
} zoneAtStart;

}  // namespace

ULONG DosQueryMsCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Computed in 64 bits and then cut to ULONG, so the counter wraps instead of stopping. 5 s and
  // 250000000 ns give 5250.
  return static_cast<ULONG>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                            static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buffer, ULONG bufferSize) {
  if (first < 1 || last > QSV_MAX || first > last || buffer == nullptr) return ERROR_INVALID_PARAMETER;
  // The check above guarantees first <= last, so this count cannot underflow; indexes 15..16 need
  // room for two ULONGs.
  if (bufferSize < (last - first + 1) * sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
  struct sysinfo system {};
  // If sysinfo fails, the memory values become 0 and the call still succeeds.
  bool haveSystem = sysinfo(&system) == 0;
  auto bytes = [&](unsigned long count) {
    return haveSystem ? Clamp32(static_cast<unsigned long long>(count) * system.mem_unit) : 0u;
  };
  timespec wall{};
  // Read once before the loop, so that the low and high words belong to the same second.
  clock_gettime(CLOCK_REALTIME, &wall);
  auto seconds = static_cast<std::uint64_t>(wall.tv_sec);
  ULONG* out = static_cast<ULONG*>(buffer);
  for (ULONG index = first; index <= last; ++index) {
    ULONG value = 0;
    switch (index) {
      case QSV_MAX_PATH_LENGTH: value = PATH_MAX; break;
      case QSV_MAX_TEXT_SESSIONS: value = 1; break;
      case QSV_PAGE_SIZE: value = static_cast<ULONG>(sysconf(_SC_PAGESIZE)); break;
      case QSV_VERSION_MAJOR: value = 20; break;
      case QSV_VERSION_MINOR: value = 45; break;
      case QSV_MS_COUNT: value = DosQueryMsCount(); break;
      case QSV_TIME_LOW: value = static_cast<ULONG>(seconds & 0xFFFFFFFFu); break;
      case QSV_TIME_HIGH: value = static_cast<ULONG>(seconds >> 32); break;
      case QSV_TOTPHYSMEM: value = bytes(system.totalram); break;
      case QSV_TOTRESMEM: value = haveSystem ? bytes(system.totalram - system.freeram) : 0; break;
      case QSV_TOTAVAILMEM: value = bytes(system.freeram + system.bufferram); break;
      case QSV_MAXPRMEM: value = bytes(system.freeram + system.bufferram); break;
      case QSV_MAXSHMEM: value = bytes(system.freeram); break;
      case QSV_TIMER_INTERVAL: value = 10; break;  // tenths of a millisecond
      case QSV_MAX_COMP_LENGTH: value = NAME_MAX; break;
      default: value = 0; break;  // no Linux counterpart
    }
    out[index - first] = value;
  }
  return NO_ERROR;
}

APIRET DosGetDateTime(DATETIME* dateTime) {
  if (dateTime == nullptr) return ERROR_INVALID_PARAMETER;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  // The dispatcher test comes first, so localtime_r and its lock are never reached there. A
  // failing localtime_r also falls back to the stored offset.
  if (!PlatformInDispatcher() && localtime_r(&now.tv_sec, &local) != nullptr) {
    // tm_gmtoff is in seconds east of UTC, hence the sign change: 3600 is stored as -60.
    lastZoneMinutes.store(static_cast<int>(-local.tm_gmtoff / 60));
  } else {
    // localtime_r takes a lock: inside a signal handler shift by the known offset.
    CivilTime(static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(lastZoneMinutes.load()) * 60, &local);
  }
  dateTime->hours = static_cast<BYTE>(local.tm_hour);
  dateTime->minutes = static_cast<BYTE>(local.tm_min);
  dateTime->seconds = static_cast<BYTE>(local.tm_sec);
  dateTime->hundredths = static_cast<BYTE>(now.tv_nsec / 10000000);
  dateTime->day = static_cast<BYTE>(local.tm_mday);
  dateTime->month = static_cast<BYTE>(local.tm_mon + 1);
  dateTime->year = static_cast<USHORT>(local.tm_year + 1900);
  dateTime->timezone = static_cast<SHORT>(lastZoneMinutes.load());
  dateTime->weekday = static_cast<BYTE>(local.tm_wday);
  return NO_ERROR;
}

void PlatformSleepMs(ULONG ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts it, nanosleep writes the remaining time to left, so the loop sleeps
  // only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

APIRET DosBeep(ULONG frequency, ULONG durationMs) {
  if (frequency < 37 || frequency > 32767) return ERROR_INVALID_FREQUENCY;
  // The calls below may change errno, which code interrupted by a signal handler could still need.
  int savedErrno = errno;
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t written = write(fd, "\a", 1);
    close(fd);
    if (written == 1) PlatformSleepMs(durationMs);
  }
  errno = savedErrno;
  return NO_ERROR;
}

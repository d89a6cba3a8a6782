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

// UTC minus local time in minutes, as of the last ordinary DosGetDateTime call or
// the last reading of the zone file; kZoneUnknown before either.
constexpr int kZoneUnknown = 0x7FFFFFFF;
std::atomic<int> lastZoneMinutes{kZoneUnknown};

// Saturates instead of truncating: a plain cast would turn 8 GiB (0x200000000) into 0, while this
// gives 0xFFFFFFFF.
ULONG Clamp32(unsigned long long value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(value); }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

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

// The zone as the C library finds it, read without the C library's zone code
// (which allocates and locks): TZ unset means /etc/localtime, empty means UTC, a
// leading ':' is dropped, an absolute path is a zone file, another name one under
// TZDIR or /usr/share/zoneinfo; a value that names no readable zone file is a rule
// as TZ spells it ("CET-1CEST,M3.5.0,M10.5.0/3"); anything unreadable is UTC.
// Everything lives on the stack; the file is read with raw calls.

// One rule of TZ's form: a standard offset and, with daylight time, its offset
// and the two changes of the year.
struct SZoneRule {
  struct SChange {
    char kind;  // 'J': day 1..365 without Feb 29, 'D': day 0..365, 'M': month.week.weekday
    int day, week, month;
    std::int64_t time;  // seconds after local midnight
  };
  std::int64_t standardOffset;  // seconds east of UTC
  std::int64_t daylightOffset;
  bool daylight;
  SChange start, end;
};

class CRuleText {
public:
  explicit CRuleText(const char* text) : m_p(text) {}
  bool AtEnd() const { return *m_p == '\0'; }
  bool Take(char c) {
    if (*m_p != c) return false;
    ++m_p;
    return true;
  }
  // A zone name: three or more letters, or anything between '<' and '>'.
  bool Name() {
    if (Take('<')) {
      while (*m_p != '\0' && *m_p != '>') ++m_p;
      return Take('>');
    }
    const char* start = m_p;
    while ((*m_p >= 'A' && *m_p <= 'Z') || (*m_p >= 'a' && *m_p <= 'z')) ++m_p;
    return m_p - start >= 3;
  }
  bool Number(int* value) {
    if (*m_p < '0' || *m_p > '9') return false;
    int v = 0;
    while (*m_p >= '0' && *m_p <= '9' && v < 100000) v = v * 10 + (*m_p++ - '0');
    *value = v;
    return true;
  }
  // [+-]hh[:mm[:ss]] in seconds.
  bool Time(std::int64_t* seconds) {
    const bool negative = Take('-');
    if (!negative) Take('+');
    int hours = 0, minutes = 0, secs = 0;
    if (!Number(&hours)) return false;
    if (Take(':') && !Number(&minutes)) return false;
    if (Take(':') && !Number(&secs)) return false;
    const std::int64_t value = hours * 3600 + minutes * 60 + secs;
    *seconds = negative ? -value : value;
    return true;
  }
  bool Change(SZoneRule::SChange* change) {
    change->time = 7200;
    if (Take('M')) {
      change->kind = 'M';
      if (!Number(&change->month) || !Take('.') || !Number(&change->week) || !Take('.') || !Number(&change->day)) {
        return false;
      }
      if (change->month < 1 || change->month > 12 || change->week < 1 || change->week > 5 || change->day > 6) {
        return false;
      }
    } else {
      change->kind = Take('J') ? 'J' : 'D';
      if (!Number(&change->day) || change->day > 365 || (change->kind == 'J' && change->day < 1)) return false;
    }
    return !Take('/') || Time(&change->time);
  }

private:
  const char* m_p;
};

bool ParseRule(const char* text, SZoneRule* rule) {
  CRuleText in(text);
  std::int64_t west = 0;
  if (!in.Name() || !in.Time(&west)) return false;
  rule->standardOffset = -west;
  rule->daylight = false;
  if (in.AtEnd()) return true;
  if (!in.Name()) return false;
  rule->daylight = true;
  rule->daylightOffset = rule->standardOffset + 3600;
  if (!in.AtEnd() && !in.Take(',')) {
    if (!in.Time(&west)) return false;
    rule->daylightOffset = -west;
    if (!in.AtEnd() && !in.Take(',')) return false;
  }
  if (in.AtEnd()) {
    // No changes given: the C library's default, the second Sunday of March to
    // the first of November.
    rule->start = {'M', 0, 2, 3, 7200};
    rule->end = {'M', 0, 1, 11, 7200};
    return true;
  }
  return in.Change(&rule->start) && in.Take(',') && in.Change(&rule->end) && in.AtEnd();
}

bool IsLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The change's moment in the year, in seconds since 1970 of local time.
std::int64_t ChangeInYear(const SZoneRule::SChange& change, std::int64_t year) {
  std::int64_t day = 0;
  if (change.kind == 'J') {
    day = DaysFromCivil(year, 1, 1) + change.day - 1 + (IsLeap(year) && change.day >= 60 ? 1 : 0);
  } else if (change.kind == 'D') {
    day = DaysFromCivil(year, 1, 1) + change.day;
  } else {
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int64_t first = DaysFromCivil(year, change.month, 1);
    const int firstWeekday = static_cast<int>(((first % 7) + 11) % 7);
    int dayOfMonth = 1 + (change.day - firstWeekday + 7) % 7 + (change.week - 1) * 7;
    const int length = kMonthDays[change.month - 1] + (change.month == 2 && IsLeap(year) ? 1 : 0);
    while (dayOfMonth > length) dayOfMonth -= 7;
    day = first + dayOfMonth - 1;
  }
  return day * 86400 + change.time;
}

// Seconds east of UTC that the rule gives at the moment (seconds since 1970, UTC).
std::int64_t RuleOffset(const SZoneRule& rule, std::int64_t when) {
  if (!rule.daylight) return rule.standardOffset;
  // The changes of the year the moment has in UTC, as the C library takes them.
  tm utc{};
  CivilTime(when, &utc);
  const std::int64_t year = utc.tm_year + 1900;
  // The start is given in standard time, the end in daylight time.
  const std::int64_t start = ChangeInYear(rule.start, year) - rule.standardOffset;
  const std::int64_t end = ChangeInYear(rule.end, year) - rule.daylightOffset;
  const bool inside = start < end ? (when >= start && when < end) : (when < end || when >= start);
  return inside ? rule.daylightOffset : rule.standardOffset;
}

std::uint32_t Big32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::int64_t Big64(const unsigned char* p) {
  return static_cast<std::int64_t>((std::uint64_t{Big32(p)} << 32) | Big32(p + 4));
}

bool ReadAt(int fd, void* buffer, std::size_t length, off_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t got = pread(fd, out, length, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    length -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

struct STzCounts {
  std::uint32_t isut, isstd, leap, time, type, chars;
};

bool ReadCounts(int fd, off_t offset, char* version, STzCounts* counts) {
  unsigned char head[44];
  if (!ReadAt(fd, head, sizeof head, offset) || head[0] != 'T' || head[1] != 'Z' || head[2] != 'i' || head[3] != 'f') {
    return false;
  }
  *version = static_cast<char>(head[4]);
  *counts = {Big32(head + 20), Big32(head + 24), Big32(head + 28),
             Big32(head + 32), Big32(head + 36), Big32(head + 40)};
  return counts->type > 0 && counts->type <= 256 && counts->time <= 100000;
}

// The offset a zone file gives at the moment; false when the file is no zone file.
bool FileOffset(int fd, std::int64_t when, std::int64_t* offset) {
  char version = 0;
  STzCounts counts{};
  if (!ReadCounts(fd, 0, &version, &counts)) return false;
  off_t data = 44;
  int timeSize = 4;
  if (version >= '2') {
    // Skip the 32-bit block to the second header and its 64-bit data.
    const off_t second =
        44 + counts.time * 5 + counts.type * 6 + counts.chars + counts.leap * 8 + counts.isstd + counts.isut;
    if (!ReadCounts(fd, second, &version, &counts)) return false;
    data = second + 44;
    timeSize = 8;
  }
  // The last change at or before the moment, read in pieces of 64 entries.
  std::int64_t last = -1;
  unsigned char piece[64 * 8];
  for (std::uint32_t i = 0; i < counts.time; i += 64) {
    const std::uint32_t n = counts.time - i < 64 ? counts.time - i : 64;
    if (!ReadAt(fd, piece, n * timeSize, data + static_cast<off_t>(i) * timeSize)) return false;
    bool past = false;
    for (std::uint32_t k = 0; k < n; ++k) {
      const unsigned char* p = piece + k * timeSize;
      const std::int64_t t = timeSize == 8 ? Big64(p) : static_cast<std::int32_t>(Big32(p));
      if (t > when) {
        past = true;
        break;
      }
      last = i + k;
    }
    if (past) break;
  }
  const off_t indexes = data + static_cast<off_t>(counts.time) * timeSize;
  const off_t typesAt = indexes + counts.time;
  unsigned char types[256 * 6];
  if (!ReadAt(fd, types, counts.type * 6, typesAt)) return false;
  unsigned type = 0;
  if (last >= 0) {
    unsigned char index = 0;
    if (!ReadAt(fd, &index, 1, indexes + last)) return false;
    type = index;
  } else {
    // Before the first change: the first type of standard time, as the C library takes it.
    while (type < counts.type && types[type * 6 + 4] != 0) ++type;
    if (type == counts.type) type = 0;
  }
  if (type >= counts.type) return false;
  if (version >= '2' && last == static_cast<std::int64_t>(counts.time) - 1) {
    // Past the last change the rule in the file's footer holds, when it has one.
    const off_t footer = typesAt + counts.type * 6 + counts.chars + counts.leap * 12 + counts.isstd + counts.isut;
    char text[128] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, footer);
    if (got > 2 && text[0] == '\n') {
      char* end = text + 1;
      while (end < text + got && *end != '\n') ++end;
      if (end < text + got && end > text + 1) {
        *end = '\0';
        SZoneRule rule{};
        if (ParseRule(text + 1, &rule)) {
          *offset = RuleOffset(rule, when);
          return true;
        }
      }
    }
  }
  *offset = static_cast<std::int32_t>(Big32(types + type * 6));
  return true;
}

const char* Environment(const char* name) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* e = *entry;
    const char* n = name;
    while (*n != '\0' && *e == *n) {
      ++e;
      ++n;
    }
    if (*n == '\0' && *e == '=') return e + 1;
  }
  return nullptr;
}

// Seconds east of UTC in the zone the C library would use, at the moment.
std::int64_t ZoneOffsetAt(std::int64_t when) {
  const char* zone = Environment("TZ");
  if (zone == nullptr) zone = "/etc/localtime";
  if (*zone == ':') ++zone;
  if (*zone == '\0') return 0;
  char path[1024];
  std::size_t length = 0;
  auto append = [&](const char* text) {
    while (*text != '\0' && length < sizeof path - 1) path[length++] = *text++;
  };
  if (*zone != '/') {
    const char* folder = Environment("TZDIR");
    append(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo");
    append("/");
  }
  append(zone);
  path[length] = '\0';
  std::int64_t offset = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const bool read = FileOffset(fd, when, &offset);
    close(fd);
    if (read) return offset;
  }
  SZoneRule rule{};
  return ParseRule(zone, &rule) ? RuleOffset(rule, when) : 0;
}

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

int PlatformZoneMinutesAt(std::int64_t seconds) { return static_cast<int>(-ZoneOffsetAt(seconds) / 60); }

APIRET DosGetDateTime(DATETIME* dateTime) {
  if (dateTime == nullptr) return ERROR_INVALID_PARAMETER;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  if (!PlatformInDispatcher() && localtime_r(&now.tv_sec, &local) != nullptr) {
    lastZoneMinutes.store(static_cast<int>(-local.tm_gmtoff / 60));
  } else {
    // localtime_r takes a lock and may allocate: inside a signal handler shift by
    // the known offset, or by the one the zone file gives when none is known yet.
    if (lastZoneMinutes.load() == kZoneUnknown) lastZoneMinutes.store(PlatformZoneMinutesAt(now.tv_sec));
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

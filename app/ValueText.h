// The tool's checks of option values on top of the library's conversions: a value
// must be read whole and must fit, else the run is refused.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/types.h"

// The text without one trailing word "/ExcSignal" or "/ExcDump" (the trap layer
// reads it from the command line itself); a text that is only the word keeps it.
std::string_view WithoutDiagnosticsWord(std::string_view text);

// Optional leading blanks, then decimal digits, at most 18446744073709551614 (all
// ones means "not given"); one of the words "/ExcSignal" or "/ExcDump" may follow
// directly. Otherwise throws "invalid number "%s"". The value is checked against
// its source once the source is open (a RIFF source takes at most 4294967294).
std::uint64_t ReadNumber(const char* text);

// A time as CTgArg::ToSeconds reads it (seconds with a fraction, mm:ss or
// hh:mm:ss), written out whole, not negative; "/ExcSignal" or "/ExcDump" may
// follow. Throws the conversion's own messages ("Error in %s", "too many ':' in
// %s", the range messages), and "invalid time "%s"" for a negative time and for
// a text that the conversion reads only in part.
double ReadTime(const char* text);

// The buffer size: a number from 1 to 268435456, else "invalid number "%s"".
ULONG ReadBufferSize(const char* text);

struct SPriority {
  ULONG priorityClass;
  ULONG delta;
};
// "c" or "c.d": class 0..4, delta 0..31, else "invalid number "%s"".
SPriority ReadPriority(const char* text);

// The tool's checks of option values on top of the library's conversions: a value
// must be read whole and must fit, else the run is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/ExactTime.h"
#include "platform/types.h"

// A value as messages quote it: as typed, byte for byte, but that bytes below
// 0x20 and 0x7F show as \xNN and that a value longer than 80 bytes is cut after
// 80 with "...".
std::string QuoteValue(std::string_view value);

// The text without one trailing word "/ExcSignal" or "/ExcDump" (the trap layer
// reads it from the command line itself); a text that is only the word keeps it.
std::string_view WithoutDiagnosticsWord(std::string_view text);

// Optional leading blanks, then decimal digits, at most 18446744073709551614 (all
// ones means "not given"); one of the words "/ExcSignal" or "/ExcDump" may follow
// directly. Otherwise throws "invalid number "%s"" (the text quoted). The value
// is checked against its source once the source is open (a RIFF source takes at
// most 4294967294).
std::uint64_t ReadNumber(std::string_view text);

// The one reader of times, for every option and list that takes one: the forms
// "90", "1.5", "1:30", "0:01:30.25" (leading blanks allowed), not negative, at
// most kMaxTimeDecimals decimals; "/ExcSignal" or "/ExcDump" may follow. Throws,
// the text quoted as typed: the library conversion's own messages ("Error in
// %s", "too many ':' in %s", "hh value > as 23 in %s", "mm value > as 59 in %s",
// "ss value > as 59 in %s"), "invalid time "%s"" for a negative time and for a
// text the conversion reads only in part, and "time %s has more than 18
// decimals".
STimeValue ReadTime(std::string_view text);

// The buffer size: a number from 1 to 268435456, else "invalid number "%s"".
ULONG ReadBufferSize(std::string_view text);

struct SPriority {
  ULONG priorityClass;
  ULONG delta;
};
// "c" or "c.d": class 0..4, delta 0..31, else "invalid number "%s"".
SPriority ReadPriority(std::string_view text);

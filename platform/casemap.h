// National-language case mapping: upper-cases single bytes in place.
#pragma once

#include "platform/types.h"

// Country and code page of a case mapping; 0 means the default country and the
// process's current code page.
struct COUNTRYCODE {
  ULONG country;
  ULONG codepage;
};

// The code page that upper-casing uses when the caller names none (country 0, code
// page 0). Linux has no per-process code page; the mapping is that of code page 850.
inline constexpr ULONG KCodePage850 = 850;

// Maps each of the length bytes at text to its upper-case form in place.
// REQUIRES: country not null. Code pages 0 and 850 map with the code page 850
// table; other code pages map only the ASCII letters. Always returns NO_ERROR.
// Async-signal-safe: no state, no allocation.
APIRET DosMapCase(ULONG length, const COUNTRYCODE* country, char* text);

// The upper-case form of one byte in code page 850.
unsigned char PlatformUpperCp850(unsigned char c);

// Upper-casing of a byte range in place through the platform's case mapping.
#pragma once

#include "platform/casemap.h"
#include "platform/types.h"

// Upper-cases length bytes at text in chunks of at most kMapCaseChunk bytes. Without
// a country code, country 0 with code page 850 is used. Returns the result code of
// the last chunk's mapping (0 for an empty range).
APIRET TgMapCase(char* text, ULONG length, const COUNTRYCODE* country = nullptr);

inline constexpr ULONG kMapCaseChunk = 32768;

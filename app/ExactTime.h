// Times as typed, in exact decimal arithmetic: the frames of a cut list's times
// and the starts of fixed-length pieces are computed in integers, so that
// 0.3 seconds at 8000 frames per second gives pieces of exactly 2400 frames.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/types.h"

// seconds = units / 10^decimals.
struct SExactTime {
  unsigned __int128 units = 0;
  ULONG decimals = 0;
};

// Reads the time forms of /st ("90", "1.5", "1:30", "0:01:30.25"; blanks around
// it allowed). False for any other text, more than 18 decimals or a value past
// 2^34 seconds; the ranges of minutes and seconds are checked by ReadTime.
bool ReadExactTime(std::string_view text, SExactTime& out);

// Equal times, whatever their decimals.
bool SameTime(const SExactTime& a, const SExactTime& b);

// Frame i * t at rate: floor(i * t * rate), all ones when it does not fit.
std::uint64_t FramesAt(const SExactTime& t, ULONG rate, std::uint64_t i = 1);

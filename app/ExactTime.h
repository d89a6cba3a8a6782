// Times as typed, in exact decimal arithmetic: every time the tool reads becomes
// frames in integers, so that a time exactly on a frame gives that frame (0.7 s
// at 44100 frames per second is frame 30870, where double arithmetic gives
// 30869.999...) and pieces of 0.3 s at 8000 frames per second are exactly 2400
// frames each.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/types.h"

// seconds = units / 10^decimals.
struct SExactTime {
  unsigned __int128 units = 0;
  ULONG decimals = 0;
};

// The most decimals a time may have.
inline constexpr ULONG kMaxTimeDecimals = 18;

// The seconds of a time that is not given.
inline constexpr double kTimeNotGiven = -1.0;

// A time option's value: exactly as typed, and as the nearest double for the
// messages that print its seconds ("time %.3f seconds out of range").
struct STimeValue {
  double seconds = kTimeNotGiven;
  SExactTime exact;
  bool Given() const { return seconds >= 0.0; }
};

// Reads the time forms ("90", "1.5", "1:30", "0:01:30.25"; blanks and tabs
// around it allowed) into digits. False for any other text and for more than
// kMaxTimeDecimals decimals; the ranges of minutes and seconds are checked by
// ReadTime (app/ValueText.h). Whole seconds past 2^64 - 1 are taken as 2^64 - 1,
// which no frame count reaches.
bool ReadExactTime(std::string_view text, SExactTime& out);

// The number of decimals the text's fraction has (0 without one).
ULONG DecimalsOf(std::string_view text);

// Equal times, whatever their decimals.
bool SameTime(const SExactTime& a, const SExactTime& b);

// Frame i * t at rate truncated: floor(i * units * rate / 10^d); all ones when it
// does not fit 64 bits. The rule of the range and fade options.
std::uint64_t FramesAt(const SExactTime& t, ULONG rate, std::uint64_t i = 1);

// The same to the nearest frame, halves up: floor((2 * i * units * rate + 10^d) /
// (2 * 10^d)). The rule of cut-list times and /split pieces, so that a label
// exported with 6 decimals lands on its frame at any rate up to 500 kHz.
std::uint64_t NearestFrameAt(const SExactTime& t, ULONG rate, std::uint64_t i = 1);

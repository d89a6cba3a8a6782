// SSrcOpt: the range options of one source file as the command line gave them,
// and their resolution into a start and a count in sample frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/ExactTime.h"
#include "platform/types.h"
#include "wave/CWave.h"

// Positions and counts are 64-bit (an RF64 file holds more than 2^32 frames);
// all ones means "not given" (kNotGiven, wave/CWave.h), and a time of -1.0
// (kTimeNotGiven, app/ExactTime.h).
// Longest file name with its NUL.
inline constexpr std::size_t kNameSize = 256;
// The most a RIFF file's figures take: 4294967295 means "not given" there.
inline constexpr std::uint64_t kMaxRiffValue = 0xFFFFFFFEu;
// The bytes of a number as typed that a record keeps for its message: the 80 a
// message quotes, one more to know that there were more, and the NUL.
inline constexpr std::size_t kTypedNumberSize = 82;

// The six number fields, in the order in which Calc checks them.
enum class ENumberField { kStartSample, kStartByte, kEndSample, kEndByte, kCountSample, kCountByte };
inline constexpr std::size_t kNumberFields = 6;

// One record per source, kept by value in the source list, in the field order
// of the original 32-bit record with the positions and counts widened; behind
// them the times exactly as typed and the numbers' texts.
struct SSrcOpt {
  char name[kNameSize];
  double startTime;
  std::uint64_t startSample;
  std::uint64_t startByte;
  double endTime;
  std::uint64_t endSample;
  std::uint64_t endByte;
  double countTime;
  std::uint64_t countSample;
  std::uint64_t countByte;
  ULONG noReadCache;
  SExactTime startExact;
  SExactTime endExact;
  SExactTime countExact;
  char typedNumbers[kNumberFields][kTypedNumberSize];

  // The not-given values: empty name, times -1.0, positions and counts all ones.
  SSrcOpt();
  void Reset();

  // Sets a time field (startTime, endTime or countTime) and its exact value.
  static void SetTime(double& field, SExactTime& exact, const STimeValue& value);
  // Sets a number field and keeps its text as typed.
  void SetNumber(ENumberField field, std::uint64_t value, std::string_view typed);

  // Resolves the options against the opened source: writes startSample,
  // endSample and countSample. For each of start, end and count a time beats
  // bytes and bytes beat samples; a count beats an end. Times become frames
  // exactly, truncated. Throws (as CString) a value a RIFF source cannot take
  // ("invalid number", the value as typed), a time whose frame number does not
  // fit and an end before the start.
  void Calc(const CWave& source);
};

static_assert(offsetof(SSrcOpt, startTime) == 256);
static_assert(offsetof(SSrcOpt, startSample) == 264);
static_assert(offsetof(SSrcOpt, endTime) == 280);
static_assert(offsetof(SSrcOpt, countTime) == 304);
static_assert(offsetof(SSrcOpt, countSample) == 312);
static_assert(offsetof(SSrcOpt, noReadCache) == 328);

// A time to frames at a rate, truncated exactly, refusing a time whose frame
// number does not fit (below 0xFFFFFFFF, or below 2^63 where wide): "time %.3f
// seconds out of range in file %s" with name.
std::uint64_t FramesOfTime(ULONG rate, const STimeValue& time, bool wide, const char* name);

// The same for a source: wide for RF64 and BW64 files and a RIFF file read past
// 4 GiB (CWave::WideFigures).
std::uint64_t TimeToFrames(const CWave& wave, const STimeValue& time);

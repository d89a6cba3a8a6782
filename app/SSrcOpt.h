// SSrcOpt: the range options of one source file as the command line gave them,
// and their resolution into a start and a count in sample frames.
#pragma once

#include <cstddef>

#include "platform/types.h"

class CWave;

inline constexpr ULONG kNotGiven = 0xFFFFFFFFu;
inline constexpr double kTimeNotGiven = -1.0;
// Longest file name with its NUL.
inline constexpr std::size_t kNameSize = 256;

// One record per source, kept by value in the source list. The layout is fixed
// (308 bytes, 4-byte packing): the list stores whole copies of the record.
#pragma pack(push, 4)
struct SSrcOpt {
  char name[kNameSize];
  double startTime;
  ULONG startSample;
  ULONG startByte;
  double endTime;
  ULONG endSample;
  ULONG endByte;
  double countTime;
  ULONG countSample;
  ULONG countByte;
  ULONG noReadCache;

  // The not-given values: empty name, times -1.0, positions and counts 0xFFFFFFFF.
  SSrcOpt();
  void Reset();

  // Resolves the options against the opened source: writes startSample,
  // endSample and countSample. For each of start, end and count a time beats
  // bytes and bytes beat samples; a count beats an end. Throws (as CString) a
  // time whose frame number does not fit 32 bits and an end before the start.
  void Calc(const CWave& source);
};
#pragma pack(pop)

static_assert(sizeof(SSrcOpt) == 308);
static_assert(offsetof(SSrcOpt, startTime) == 256);
static_assert(offsetof(SSrcOpt, startSample) == 264);
static_assert(offsetof(SSrcOpt, endTime) == 272);
static_assert(offsetof(SSrcOpt, countTime) == 288);
static_assert(offsetof(SSrcOpt, countSample) == 296);
static_assert(offsetof(SSrcOpt, noReadCache) == 304);

// Seconds to frames of the wave, refusing a time whose frame number does not fit
// below 0xFFFFFFFF: "time %.3f seconds out of range in file %s".
ULONG TimeToFrames(const CWave& wave, double seconds);

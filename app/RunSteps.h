// The steps a copy and a cut list share between their checks and their targets:
// the priority, the targets' open flags, the checks of fade times and starts, and
// the planned form of a target.
#pragma once

#include <cstdint>

#include "app/RunOptions.h"
#include "app/SSrcOpt.h"
#include "platform/types.h"
#include "wave/CWave.h"
#include "wave/WavForm.h"

// Sets the priority /PR asks for, saying so when the system does not permit it.
void ApplyPriority(const SRunOptions& options);

// The target's open flags: no cache for /NOWC and /WTHROUGH.
ULONG TargetFlags(const SRunOptions& options);

// The fade times of the options whose frame counts would not fit a target of
// that form are refused ("time %.3f seconds out of range in file %s", naming the
// target), the fade-in first; the rate is the first source's, whose format the
// target has.
void CheckFades(const SRunOptions& options, ULONG rate, EWavForm targetForm, const char* targetName);

// A start at or past the end of its source's data: "start out of range: frame
// %lu of file %s, which holds %lu frames".
void CheckStart(std::uint64_t start, const CWave& source);

// A stream source's start, reached before any target is touched: the frames
// before it are read and dropped, its first frame read ahead. A stream that ends
// before is refused as CheckStart refuses a start, with the frames it held. A
// file: nothing.
void ReachStreamStart(std::uint64_t start, CWave& source);

// The frames a copy of count frames from start takes: count cut to the end of the
// source, as the copy cuts it (kNotGiven: to the end).
std::uint64_t FramesCopied(std::uint64_t start, std::uint64_t count, const CWave& source);

// The form of a new or replaced target: RF64 from the start when its planned size
// (header and bytes of sample data) passes kMaxRiffFileBytes, else RIFF.
EWavForm FormForPlannedSize(std::uint64_t headerLength, std::uint64_t bytes);

// The form of a target that is appended to: its own; a RIFF one must not pass
// 4 GiB, since its header cannot grow in front of its data (refused naming it),
// and one read past 4 GiB already is refused as such ("file %s is past 4 GiB but
// not RF64: write a new target").
EWavForm FormOfAppended(const CWave& existing, std::uint64_t bytes);

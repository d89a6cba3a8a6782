// Standard output as the target. Nothing written can be changed later, so the
// header goes first, once: with the sizes the file target of the same run holds
// at its close when the run knows the length of its data before it starts, else
// with 0xFFFFFFFF as the RIFF and data sizes ("to the end"), as writers to pipes
// leave them. The fades are applied to the data on their way out.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/file.h"
#include "platform/types.h"
#include "wave/GainRamp.h"
#include "wave/TargetHeader.h"

// The data size of a target whose length is not known when it begins.
inline constexpr std::uint64_t kUnknownLength = ~std::uint64_t{0};

// How CWave opens standard output as its target (see CWave).
struct SOpenOutputStream {
  HFILE handle;  // a copy of standard output, which the target owns from then on
  const CTargetHeader& header;
  std::uint64_t dataBytes;    // the bytes of sample data, or kUnknownLength
  std::uint64_t fadeIn = 0;   // frames of the fade-in, 0 for none
  std::uint64_t fadeOut = 0;  // frames of the fade-out, 0 for none (only with a known length)
};

// What a CWave that writes standard output keeps.
struct SOutputStream {
  bool active = false;
  bool sized = false;         // the header states the length
  std::uint64_t frames = 0;   // the frames it states
  std::uint64_t written = 0;  // frames written so far
  std::uint64_t fadeIn = 0;   // frames, 0 for none; with a length, only when they fit it
  std::uint64_t fadeOut = 0;
  std::uint64_t askedIn = 0;  // the fades as asked for, for the reports at the end
  std::uint64_t askedOut = 0;
  std::optional<CGainRamp> in;
  std::optional<CGainRamp> out;
};

// The bytes of the header a standard-output target starts with, for dataBytes
// of sample data (kUnknownLength: not known): the header written into a file in
// memory, its sizes brought up to date there by the rule of every file target
// (SizeFields.h) where data follow, then read back; with the length unknown,
// 0xFFFFFFFF as its RIFF and data sizes and a fact count's (RF64: as written,
// ds64's sizes 0). Writes them to out; the code of the first failed step.
APIRET WriteStreamHeader(HFILE out, const CTargetHeader& header, std::uint64_t dataBytes, ULONG blockAlign);

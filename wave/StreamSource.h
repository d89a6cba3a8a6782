// A source that is read forward only: standard input (named "-") or a name that
// is no regular file (a FIFO, a device). Opened once and never positioned: its
// header and the chunks before its data are read as they come and kept in a
// file in memory, where the chunk walk, view mode and /meta read them at
// offsets as they read a file; the sample data are then read from the stream
// itself, the frames before a range dropped by reading.
//
// The data sizes that writers to pipes leave (0xFFFFFFFF, 0x7FFFF000, a ds64
// data size of 0 under 0xFFFFFFFF) mean "to the end of the input": such a
// stream is endless until its input ends. A stream whose header declares a size
// and whose next 8 bytes at that end are no chunk head (a tag of letters, digits
// and blanks, a size below 2 GiB) goes on as an endless one (said once).
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/file.h"
#include "platform/types.h"
#include "wave/ReadAhead.h"

// The command line's word for standard input (a source) and standard output
// (the target), and how messages name them.
inline constexpr char kStandardStreamWord[] = "-";
inline constexpr char kStandardInputName[] = "standard input";
inline constexpr char kStandardOutputName[] = "standard output";

inline bool IsStandardStreamWord(const char* name) {
  return name != nullptr && std::strcmp(name, kStandardStreamWord) == 0;
}

// How messages name a file that is read: "-" is standard input.
inline const char* InputName(const char* name) { return IsStandardStreamWord(name) ? kStandardInputName : name; }

// What a CWave read from a stream keeps beside its header image.
struct SStreamState {
  HFILE handle = 0;            // the stream; 0 for a file that is no stream
  bool standardInput = false;  // "-"
  bool endless = false;        // its data run to the end of the input
  std::uint64_t stated = 0;    // the data size its header states
  std::uint64_t next = 0;      // stream offset of the next byte the copy gets
  bool ended = false;          // the input has ended
  bool goesOnSaid = false;     // that it goes on past its declared end was said
  SReadAhead ahead;            // bytes at next, read from the stream already
};

// The data size of an endless stream for the frame arithmetic: far beyond any
// input, whole frames of blockAlign, and far from overflowing when counted in
// bytes.
std::uint64_t EndlessDataSize(ULONG blockAlign);

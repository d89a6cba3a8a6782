// A file's "fmt " chunk as the file holds it, beside the canonical image CWave
// computes with: what the extensible form adds (valid bits, channel mask), the
// "fmt " a new target keeps, and the names of a mask's speakers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/types.h"
#include "wave/ChunkWalk.h"
#include "wave/WavHeader.h"

// The longest "fmt " body read byte for byte; of a longer one (no writer makes
// one) only the part that defines it is read.
inline constexpr std::uint64_t kMaxKeptFormatChunk = 4096;

struct SFormatChunk {
  std::vector<BYTE> body;  // the chunk's body (without its pad byte)

  // The 16 bytes of the canonical image's format fields (tag 1 or 3).
  static SFormatChunk OfImage(const SWavHeader& image);

  USHORT Tag() const;
  // The extensible form: tag 0xFFFE and the 40 bytes that give its fields.
  bool Extensible() const;
  // wValidBitsPerSample of the extensible form; 0 for the other forms and where
  // the extensible form says 0 (both mean the container's width).
  USHORT ValidBits() const;
  // dwChannelMask of the extensible form; the other forms have none.
  bool HasChannelMask() const { return Extensible(); }
  ULONG ChannelMask() const;
  bool operator==(const SFormatChunk&) const = default;
};

// Reads the body of the "fmt " chunk; one longer than kMaxKeptFormatChunk as the
// 40 bytes of the extensible form (its cbSize then 22) or else its first 16.
// False when the bytes cannot be read.
bool ReadFormatChunk(HFILE handle, const SChunk& chunk, SFormatChunk& out);

// The sample bits that carry the signal: the valid bits, or the container's
// width where they are 0 or not given.
USHORT SignalBits(const SFormatChunk& format, USHORT containerBits);

// The "fmt " a target made from a source with this chunk keeps: the extensible
// form and the float form (format tag 3) byte for byte; empty for every other tag
// (the target's "fmt " is then the canonical image's).
std::vector<BYTE> FormatKeptOf(const SFormatChunk& source);

// The standard names of the speakers a channel mask sets, lowest bit first and
// separated by blanks ("FL FR FC LFE BL BR" for 0x3F); bits without a name are
// left out.
std::string SpeakerNames(ULONG mask);

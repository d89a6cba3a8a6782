// Walking the chunk list of a RIFF/WAVE file whose layout is not the canonical
// 44-byte one (a LIST chunk before the data, an 18-byte fmt chunk, ...).
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/types.h"

struct SRiffChunks {
  BYTE fmt[16];        // the first 16 bytes of the "fmt " chunk (the PCM fields)
  ULONG fmtSize;       // size the "fmt " chunk states
  BYTE subFormat[16];  // bytes 24..39 of the chunk (the extensible form's
                       // sub-format); zero when the chunk is shorter than 40
  ULONG dataOffset;    // file offset of the first sample byte
  ULONG dataSize;      // size the "data" chunk states
};

// The format tag of the extensible form.
inline constexpr USHORT kFormatExtensible = 0xFFFE;

// The format tag the chunk stands for: its own tag, or for the extensible form
// (tag 0xFFFE, at least 40 bytes) the tag its sub-format carries when the
// sub-format is one of the registered ones (the 16-bit tag followed by
// -0000-0010-8000-00AA00389B71). Any other extensible chunk gives 0xFFFE.
USHORT EffectiveFormatTag(const SRiffChunks& chunks);

// Walks the chunks from byte 12 of the file up to fileEnd. True when a "fmt "
// chunk of at least 16 bytes (its first 40 bytes read) and a "data" chunk starting within 4 GiB were found
// among the first 4096 chunks.
// Moves the file pointer.
bool WalkRiffChunks(HFILE handle, std::uint64_t fileEnd, SRiffChunks& out);

// True when the 8 bytes are a chunk head: four printable ASCII characters and a
// size that fits between position + 8 and fileEnd.
bool IsChunkHead(const BYTE head[8], std::uint64_t position, std::uint64_t fileEnd);

// Walking the chunk list of a RIFF/WAVE file whose layout is not the canonical
// 44-byte one (a LIST chunk before the data, an 18-byte fmt chunk, ...).
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/types.h"

struct SRiffChunks {
  BYTE fmt[16];          // the first 16 bytes of the "fmt " chunk (the PCM fields)
  ULONG dataOffset;      // file offset of the first sample byte
  ULONG dataSize;        // size the "data" chunk states
};

// Walks the chunks from byte 12 of the file up to fileEnd. True when a "fmt "
// chunk of at least 16 bytes and a "data" chunk starting within 4 GiB were found
// among the first 4096 chunks.
// Moves the file pointer.
bool WalkRiffChunks(HFILE handle, std::uint64_t fileEnd, SRiffChunks& out);

// True when the 8 bytes are a chunk head: four printable ASCII characters and a
// size that fits between position + 8 and fileEnd.
bool IsChunkHead(const BYTE head[8], std::uint64_t position, std::uint64_t fileEnd);

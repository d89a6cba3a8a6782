// Walking the chunk list of a WAV file: the "fmt " fields, where the sample data
// lies and how long it is, and every chunk with its place and size, for RIFF
// files and for the 64-bit forms (RF64, BW64), whose "ds64" chunk holds the sizes
// that do not fit 32 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file.h"
#include "platform/types.h"
#include "wave/WavForm.h"

// One chunk: its four-character tag, the file offset of its 8-byte head and the
// size of its body (from ds64 where the 32-bit field says so). The body is padded
// to an even length.
struct SChunk {
  char tag[4];
  std::uint64_t head;
  std::uint64_t size;

  std::uint64_t Body() const { return head + 8; }
  std::uint64_t End() const { return Body() + size + (size & 1u); }
  // Whether the body lies within a file of that length (computed without
  // overflow: a size from ds64 may be near 2^64).
  bool Within(std::uint64_t fileEnd) const { return size <= fileEnd && Body() + size <= fileEnd; }
  bool Is(const char (&name)[5]) const {
    return tag[0] == name[0] && tag[1] == name[1] && tag[2] == name[2] && tag[3] == name[3];
  }
};

struct SWavLayout {
  EWavForm form = EWavForm::kRiff;
  BYTE fmt[16] = {};             // the first 16 bytes of the "fmt " chunk (the PCM fields)
  ULONG fmtSize = 0;             // size the "fmt " chunk states
  BYTE subFormat[16] = {};       // bytes 24..39 of the chunk (the extensible form's
                                 // sub-format); zero when the chunk is shorter than 40
  std::uint64_t dataOffset = 0;  // file offset of the first sample byte
  std::uint64_t dataSize = 0;    // size of the sample data as the file states it
  ULONG dataSizeField = 0;       // the data chunk's own 32-bit size field
  bool streamed = false;         // the size is unknown: the data runs to the end of the file
  std::uint64_t ds64Body = 0;    // file offset of ds64's body (64-bit forms)
  std::vector<SChunk> chunks;    // every chunk found, in file order, "fmt " and "data" included
  bool chunkAfterData = false;   // a chunk head follows the sample data
  // A RIFF file past 4 GiB whose data size field kept only the low 32 bits: the
  // data size is the field's plus k x 4 GiB.
  bool wrapped = false;
  // Bytes behind the data and the whole chunks that follow it, up to fileEnd (no
  // chunk, or one that runs past the end); 0 where the walk did not go on behind
  // the data (streamed data, a size beyond the file).
  std::uint64_t trailing = 0;
  // The bytes behind the data begin with "ID3", or the file's last 128 bytes
  // with "TAG": a tag block another program added.
  bool tagBehindData = false;
};

enum class EChunkWalk {
  kFound,     // "fmt " and "data" found
  kNoDs64,    // a 64-bit form without a ds64 chunk of at least 28 bytes first
  kNotFound,  // no "fmt " of at least 16 bytes or no "data"
};

// Real files hold a handful of chunks; a file made of millions of empty chunks
// is refused instead of being walked for minutes.
inline constexpr int kMaxWalkedChunks = 4096;
// ds64's body up to its table: RIFF size, data size, sample count (8 bytes
// each), table length; and one entry of the table (a tag and a 64-bit size).
inline constexpr ULONG kDs64MinSize = 28;
inline constexpr ULONG kDs64EntrySize = 12;

// The format tag of the extensible form.
inline constexpr USHORT kFormatExtensible = 0xFFFE;
// The data size of a file that one writer puts there for an unknown length.
inline constexpr ULONG kUnknownLengthMarker = 0x7FFFF000u;

// Walks the chunks from byte 12 of a file of the given form up to fileEnd. The
// first "fmt " chunk is the format (a later one is listed and not read). Chunks
// before the data are taken as they come; behind the data only whole chunks
// (IsChunkHead) are, so trailing bytes end the walk, and a head with a printable
// tag whose body runs past the end is listed as the last chunk (a tag block
// excepted).
// The data size, decided before anything behind the declared data is looked at
// (audio there can pass for a chunk head):
// - streamed, its size unknown: 0xFFFFFFFF in a RIFF file; 0x7FFFF000 in a RIFF
//   file whose data chunk is its last, or that holds 4 GiB or more behind the
//   declared data; 0xFFFFFFFF with a ds64 data size of 0 in the 64-bit forms;
// - wrapped: a RIFF file that holds R >= 4 GiB behind the declared data D has
//   D + k x 4 GiB, k = floor(R / 4 GiB); what follows is walked as chunks;
// - else the size stated.
// At most 4096 chunks are walked. Reads at offsets and leaves the file pointer
// where it was; reads nothing past fileEnd and lets no size wrap.
EChunkWalk WalkWavChunks(HFILE handle, std::uint64_t fileEnd, EWavForm form, SWavLayout& out);

// The format tag the chunk stands for: its own tag, or for the extensible form
// (tag 0xFFFE, at least 40 bytes) the tag its sub-format carries when the
// sub-format is one of the registered ones (the 16-bit tag followed by
// -0000-0010-8000-00AA00389B71). Any other extensible chunk gives 0xFFFE.
USHORT EffectiveFormatTag(const SWavLayout& layout);

// True when the 8 bytes are a chunk head: four printable ASCII characters and a
// size that fits between position + 8 and fileEnd.
bool IsChunkHead(const BYTE head[8], std::uint64_t position, std::uint64_t fileEnd);

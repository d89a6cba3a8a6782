// The markers a WAV file carries: the points of its first "cue " chunk and the
// entries of its LIST/adtl chunks (labl and note texts, ltxt lengths) that name
// them. Read in two layers: the chunks' contents as they stand (ReadCueChunks,
// for whatever moves or copies them) and each point with its label and length
// (MarkersOf, for whatever cuts at them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "wave/CWave.h"
#include "wave/ChunkWalk.h"

// The largest cue chunk or adtl list that is read.
inline constexpr std::uint64_t kMaxMarkerChunkSize = 16 * 1024 * 1024;

// One point of a cue chunk, its 24 bytes as fields.
struct SCuePoint {
  ULONG id;            // dwIdentifier
  ULONG position;      // dwPosition
  char chunk[4];       // fccChunk
  ULONG chunkStart;    // dwChunkStart
  ULONG blockStart;    // dwBlockStart
  ULONG sampleOffset;  // dwSampleOffset: the frame the point stands at
};

// One sub-chunk of an adtl list with a body of at least 4 bytes, which begin
// with the ID of the point it belongs to.
struct SAdtlEntry {
  char tag[4];
  std::vector<BYTE> body;
  ULONG Id() const;
  bool Is(const char (&name)[5]) const;
};

enum class ECueRead {
  kRead,            // the points (perhaps none) and entries were read
  kNoCueChunk,      // the file has no cue chunk
  kCountDisagrees,  // the cue chunk's count does not fit its size
  kPastFileEnd,     // the chunk runs past the end of the file
  kTooLarge,        // the chunk is larger than kMaxMarkerChunkSize
  kReadFailed,      // a read of the chunk failed (rc, errorNumber)
};

struct SCueChunks {
  ECueRead result = ECueRead::kNoCueChunk;
  // Where the result is a fault: whether it lies in an adtl list rather than in
  // the cue chunk.
  bool inAdtl = false;
  APIRET rc = 0;
  int errorNumber = 0;
  std::vector<SCuePoint> points;    // in the chunk's order
  std::vector<SAdtlEntry> entries;  // of every adtl list, in file order
};

// The first cue chunk's points and the entries of every adtl list of an open
// file. A fault of the cue chunk or of an adtl list ends the reading with that
// result (points and entries then incomplete). An adtl entry whose size runs past
// its list ends that list. Reads at offsets; the file pointer stays where it was.
SCueChunks ReadCueChunks(const CWave& wave);

// A point with what the adtl entries say of it.
struct SMarker {
  ULONG id = 0;
  ULONG frame = 0;    // dwSampleOffset
  ULONG length = 0;   // the sample length of its first ltxt entry with one above 0
  std::string label;  // its first labl text up to its NUL, else its first note's, else empty
};

// The points of a read in the chunk's order, with their labels and lengths.
std::vector<SMarker> MarkersOf(const SCueChunks& cues);

#include "wave/ChunkWalk.h"

#include <cstring>

#include "wave/LittleEndian.h"

namespace {

using little_endian::Get32;
using little_endian::Get64;

constexpr ULONG kMaxDs64Entries = 256;
// The 32-bit sizes' range, which a wrapped size passes k times.
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
// An ID3v1 tag block: "TAG" in the file's last 128 bytes.
constexpr std::uint64_t kTagBlockSize = 128;

// Reads n bytes at position, leaving the file pointer alone; false unless all n
// were read.
bool ReadWhole(HFILE handle, std::uint64_t position, void* buffer, ULONG n) {
  ULONG got = 0;
  return PlatformReadAt(handle, position, buffer, n, &got) == NO_ERROR && got == n;
}

bool IsPrintableTag(const BYTE* tag) {
  for (int i = 0; i < 4; ++i)
    if (tag[i] < 0x20 || tag[i] > 0x7E) return false;
  return true;
}

// The 64-bit sizes of ds64: of the data and, through its table, of other chunks
// whose 32-bit size is 0xFFFFFFFF.
struct SDs64 {
  std::uint64_t dataSize = 0;
  struct SEntry {
    BYTE tag[4];
    std::uint64_t size;
  };
  SEntry table[kMaxDs64Entries];
  ULONG entries = 0;

  bool Find(const BYTE* tag, std::uint64_t* size) const {
    for (ULONG i = 0; i < entries; ++i) {
      if (std::memcmp(table[i].tag, tag, 4) == 0) {
        *size = table[i].size;
        return true;
      }
    }
    return false;
  }
};

// ds64 must be the first chunk (at byte 12) and hold at least 28 bytes.
bool ReadDs64(HFILE handle, std::uint64_t fileEnd, SDs64& ds64, SWavLayout& out) {
  BYTE head[8];
  if (fileEnd < 12 + 8 + kDs64MinSize || !ReadWhole(handle, 12, head, sizeof head) || std::memcmp(head, "ds64", 4) != 0)
    return false;
  const ULONG size = Get32(head + 4);
  BYTE body[kDs64MinSize];
  if (size < kDs64MinSize || !ReadWhole(handle, 20, body, sizeof body)) return false;
  ds64.dataSize = Get64(body + 8);
  out.ds64Body = 20;
  const ULONG room = (size - kDs64MinSize) / kDs64EntrySize;
  ULONG wanted = Get32(body + 24);
  if (wanted > room) wanted = room;
  if (wanted > kMaxDs64Entries) wanted = kMaxDs64Entries;
  for (ULONG i = 0; i < wanted; ++i) {
    BYTE entry[kDs64EntrySize];
    if (!ReadWhole(handle, 20 + kDs64MinSize + static_cast<std::uint64_t>(i) * kDs64EntrySize, entry, sizeof entry))
      break;
    std::memcpy(ds64.table[ds64.entries].tag, entry, 4);
    ds64.table[ds64.entries].size = Get64(entry + 4);
    ++ds64.entries;
  }
  return true;
}

// What a RIFF file's data size field kept only the low 32 bits of: k x 4 GiB
// where the file holds 4 GiB or more behind the declared data, else 0.
std::uint64_t WrappedPart(const SWavLayout& out, std::uint64_t fileEnd) {
  if (HasDs64(out.form) || out.dataSizeField == kSizeInDs64) return 0;
  const std::uint64_t declaredEnd = out.dataOffset + out.dataSizeField;
  if (fileEnd < declaredEnd) return 0;
  return (fileEnd - declaredEnd) / k4GiB * k4GiB;
}

// Whether the data chunk's size is unknown (see the header); wrapped: what the
// file holds behind the declared data makes it past 4 GiB.
bool IsStreamedData(HFILE handle, const SWavLayout& out, const SDs64& ds64, std::uint64_t fileEnd, bool wrapped) {
  if (HasDs64(out.form)) return out.dataSizeField == kSizeInDs64 && ds64.dataSize == 0;
  if (out.dataSizeField == kSizeInDs64) return true;
  if (out.dataSizeField != kUnknownLengthMarker) return false;
  if (wrapped) return true;
  const std::uint64_t dataEnd = out.dataOffset + out.dataSize;
  BYTE head[8];
  return dataEnd + 8 > fileEnd || !ReadWhole(handle, dataEnd, head, sizeof head) ||
         !IsChunkHead(head, dataEnd, fileEnd);
}

// What the walk reads from and what it has found so far.
struct SWalk {
  HFILE handle;
  std::uint64_t fileEnd;
  SWavLayout& out;
  SDs64 ds64{};
  bool haveFmt = false;
  bool haveData = false;
  bool pastData = false;  // the walk went on behind the data
};

// A chunk as its head states it: the chunk, its size taken from ds64 where the
// 32-bit field says so, and that field as it stands.
struct SChunkHead {
  SChunk chunk;
  ULONG sizeField;
};

// The head read at position.
SChunkHead ChunkHeadOf(const BYTE head[8], std::uint64_t position, const SWalk& walk) {
  const ULONG size32 = Get32(head + 4);
  std::uint64_t size = size32;
  if (HasDs64(walk.out.form) && size32 == kSizeInDs64) {
    if (std::memcmp(head, "data", 4) == 0)
      size = walk.ds64.dataSize;
    else
      walk.ds64.Find(head, &size);
  }
  return SChunkHead{
      {{static_cast<char>(head[0]), static_cast<char>(head[1]), static_cast<char>(head[2]), static_cast<char>(head[3])},
       position,
       size},
      size32};
}

// Behind the data only what is plainly a chunk counts: a printable tag and a body
// that ends within the file.
bool IsWholeChunk(const BYTE head[8], const SChunk& chunk, std::uint64_t fileEnd) {
  return IsPrintableTag(head) && chunk.Within(fileEnd);
}

// Whether the n bytes of text stand at position, within fileEnd.
bool BeginsWith(HFILE handle, std::uint64_t position, std::uint64_t fileEnd, const char* text, ULONG n) {
  BYTE bytes[4];
  return n <= sizeof bytes && position + n <= fileEnd && ReadWhole(handle, position, bytes, n) &&
         std::memcmp(bytes, text, n) == 0;
}

// The file's last 128 bytes, behind the data, begin with "TAG".
bool IsTagBlockAt(const SWalk& walk, std::uint64_t position) {
  return position + kTagBlockSize == walk.fileEnd && BeginsWith(walk.handle, position, walk.fileEnd, "TAG", 3);
}

// A tag block another program put behind the data (see the header).
bool HasTagBlock(const SWalk& walk) {
  const SWavLayout& out = walk.out;
  const std::uint64_t dataEnd = out.dataOffset + out.dataSize;
  if (BeginsWith(walk.handle, dataEnd, walk.fileEnd, "ID3", 3) ||
      ((out.dataSize & 1u) != 0 && BeginsWith(walk.handle, dataEnd + 1, walk.fileEnd, "ID3", 3)))
    return true;
  return walk.fileEnd >= dataEnd + kTagBlockSize && IsTagBlockAt(walk, walk.fileEnd - kTagBlockSize);
}

// A head behind the data: true to take a whole chunk; false to end the walk
// there, listing a printable head whose body runs past the end of the file
// (not a tag block) as the last chunk.
bool TakeBehindData(SWalk& walk, const BYTE head[8], const SChunk& chunk) {
  if (IsWholeChunk(head, chunk, walk.fileEnd)) {
    walk.out.chunkAfterData = true;
    return true;
  }
  if (IsPrintableTag(head) && !IsTagBlockAt(walk, chunk.head)) walk.out.chunks.push_back(chunk);
  return false;
}

// The PCM fields and, from a chunk of 40 bytes or more, the sub-format; false when
// the chunk is shorter than 16 bytes or cannot be read.
bool TakeFmt(SWalk& walk, const SChunkHead& fmt) {
  SWavLayout& out = walk.out;
  const SChunk& chunk = fmt.chunk;
  if (chunk.size < 16 || !ReadWhole(walk.handle, chunk.Body(), out.fmt, sizeof out.fmt)) return false;
  out.fmtSize = fmt.sizeField;
  std::memset(out.subFormat, 0, sizeof out.subFormat);
  if (chunk.size >= 40 && !ReadWhole(walk.handle, chunk.Body() + 24, out.subFormat, sizeof out.subFormat)) return false;
  walk.haveFmt = true;
  return true;
}

// Where the chunk behind odd data begins: behind its pad byte, or directly behind
// the data where a writer left the pad byte out and a chunk head stands there.
std::uint64_t BehindData(HFILE handle, const SChunk& data, std::uint64_t fileEnd) {
  const std::uint64_t padded = data.End();
  if ((data.size & 1u) == 0 || padded + 8 > fileEnd) return padded;
  BYTE next[8];
  if (ReadWhole(handle, padded, next, sizeof next) && IsChunkHead(next, padded, fileEnd)) return padded;
  return padded - 1;
}

// How the walk goes on after a chunk.
enum class ENext {
  kWalkOn,   // at the position given
  kEnd,      // nothing more is walked
  kRefused,  // the file has no usable "fmt "
};

// The first data chunk: the place and size of the samples, whether they are
// streamed or wrapped; the walk ends at streamed data and at a size beyond the
// file.
ENext TakeData(SWalk& walk, const SChunkHead& data, std::uint64_t& next) {
  SWavLayout& out = walk.out;
  SChunk chunk = data.chunk;
  out.dataOffset = chunk.Body();
  out.dataSizeField = data.sizeField;
  out.dataSize = chunk.size;
  walk.haveData = true;
  const std::uint64_t wrappedPart = WrappedPart(out, walk.fileEnd);
  out.streamed = IsStreamedData(walk.handle, out, walk.ds64, walk.fileEnd, wrappedPart != 0);
  if (!out.streamed && wrappedPart != 0) {
    chunk.size += wrappedPart;
    out.dataSize = chunk.size;
    out.wrapped = true;
  }
  out.chunks.push_back(chunk);
  if (out.streamed || chunk.size > walk.fileEnd) return ENext::kEnd;
  next = BehindData(walk.handle, chunk, walk.fileEnd);
  walk.pastData = true;
  return ENext::kWalkOn;
}

// Takes one chunk into the layout and the chunk list; next becomes the position of
// the chunk behind it.
ENext TakeChunk(SWalk& walk, const SChunkHead& head, std::uint64_t& next) {
  const SChunk& chunk = head.chunk;
  // The first "fmt " is the format; a later one is a chunk like any other.
  if (chunk.Is("fmt ") && !walk.haveFmt && !TakeFmt(walk, head)) return ENext::kRefused;
  if (chunk.Is("data") && !walk.haveData) return TakeData(walk, head, next);
  walk.out.chunks.push_back(chunk);
  if (chunk.size > walk.fileEnd) return ENext::kEnd;  // a size beyond the file: nothing follows
  next = chunk.End();
  return ENext::kWalkOn;
}

}  // namespace

EChunkWalk WalkWavChunks(HFILE handle, std::uint64_t fileEnd, EWavForm form, SWavLayout& out) {
  out = SWavLayout{};
  out.form = form;
  SWalk walk{handle, fileEnd, out};
  if (HasDs64(form) && !ReadDs64(handle, fileEnd, walk.ds64, out)) return EChunkWalk::kNoDs64;

  std::uint64_t position = 12;
  for (int chunk = 0; chunk < kMaxWalkedChunks && position + 8 <= fileEnd; ++chunk) {
    BYTE head[8];
    if (!ReadWhole(handle, position, head, sizeof head)) break;
    const SChunkHead found = ChunkHeadOf(head, position, walk);
    if (walk.haveData && !TakeBehindData(walk, head, found.chunk)) break;
    const ENext next = TakeChunk(walk, found, position);
    if (next == ENext::kRefused) return EChunkWalk::kNotFound;
    if (next == ENext::kEnd) break;
  }
  if (walk.pastData) {
    out.trailing = position < fileEnd ? fileEnd - position : 0;
    out.tagBehindData = HasTagBlock(walk);
  }
  return walk.haveFmt && walk.haveData ? EChunkWalk::kFound : EChunkWalk::kNotFound;
}

USHORT EffectiveFormatTag(const SWavLayout& layout) {
  const auto tag = static_cast<USHORT>(layout.fmt[0] | (layout.fmt[1] << 8));
  if (tag != kFormatExtensible) return tag;
  // Bytes 4..15 of every registered sub-format; bytes 0..3 hold its tag as a
  // 32-bit number.
  static constexpr BYTE kBase[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  if (layout.fmtSize < 40 || layout.subFormat[2] != 0 || layout.subFormat[3] != 0 ||
      std::memcmp(layout.subFormat + 4, kBase, sizeof kBase) != 0)
    return kFormatExtensible;
  return static_cast<USHORT>(layout.subFormat[0] | (layout.subFormat[1] << 8));
}

bool IsChunkHead(const BYTE head[8], std::uint64_t position, std::uint64_t fileEnd) {
  return IsPrintableTag(head) && position + 8 + Get32(head + 4) <= fileEnd;
}

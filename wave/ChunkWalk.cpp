#include "wave/ChunkWalk.h"

#include <cstring>

#include "wave/LittleEndian.h"

namespace {

using little_endian::Get32;
using little_endian::Get64;

// Real files hold a handful of chunks; a file made of millions of empty chunks is
// refused instead of being walked for minutes.
constexpr int kMaxChunks = 4096;
// ds64's body: RIFF size, data size, sample count (8 bytes each), table length.
constexpr ULONG kDs64MinSize = 28;
constexpr ULONG kDs64EntrySize = 12;
constexpr ULONG kMaxDs64Entries = 256;

bool ReadAt(HFILE handle, std::uint64_t position, void* buffer, ULONG n) {
  ULONG got = 0;
  if (DosSetFilePtr(handle, static_cast<std::int64_t>(position), FILE_BEGIN, nullptr) != NO_ERROR) return false;
  return DosRead(handle, buffer, n, &got) == NO_ERROR && got == n;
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
  if (fileEnd < 12 + 8 + kDs64MinSize || !ReadAt(handle, 12, head, sizeof head) || std::memcmp(head, "ds64", 4) != 0)
    return false;
  const ULONG size = Get32(head + 4);
  BYTE body[kDs64MinSize];
  if (size < kDs64MinSize || !ReadAt(handle, 20, body, sizeof body)) return false;
  ds64.dataSize = Get64(body + 8);
  out.ds64Body = 20;
  const ULONG room = (size - kDs64MinSize) / kDs64EntrySize;
  ULONG wanted = Get32(body + 24);
  if (wanted > room) wanted = room;
  if (wanted > kMaxDs64Entries) wanted = kMaxDs64Entries;
  for (ULONG i = 0; i < wanted; ++i) {
    BYTE entry[kDs64EntrySize];
    if (!ReadAt(handle, 20 + kDs64MinSize + static_cast<std::uint64_t>(i) * kDs64EntrySize, entry, sizeof entry)) break;
    std::memcpy(ds64.table[ds64.entries].tag, entry, 4);
    ds64.table[ds64.entries].size = Get64(entry + 4);
    ++ds64.entries;
  }
  return true;
}

// Whether the data chunk's size is unknown (see the header).
bool IsStreamedData(HFILE handle, const SWavLayout& out, const SDs64& ds64, std::uint64_t fileEnd) {
  if (HasDs64(out.form)) return out.dataSizeField == kSizeInDs64 && ds64.dataSize == 0;
  if (out.dataSizeField == kSizeInDs64) return true;
  if (out.dataSizeField != kUnknownLengthMarker) return false;
  const std::uint64_t dataEnd = out.dataOffset + out.dataSize;
  BYTE head[8];
  return dataEnd + 8 > fileEnd || !ReadAt(handle, dataEnd, head, sizeof head) || !IsChunkHead(head, dataEnd, fileEnd);
}

}  // namespace

EChunkWalk WalkWavChunks(HFILE handle, std::uint64_t fileEnd, EWavForm form, SWavLayout& out) {
  out = SWavLayout{};
  out.form = form;
  SDs64 ds64;
  if (HasDs64(form) && !ReadDs64(handle, fileEnd, ds64, out)) return EChunkWalk::kNoDs64;

  bool haveFmt = false;
  bool haveData = false;
  std::uint64_t position = 12;
  for (int chunk = 0; chunk < kMaxChunks && position + 8 <= fileEnd; ++chunk) {
    BYTE head[8];
    if (!ReadAt(handle, position, head, sizeof head)) break;
    const ULONG size32 = Get32(head + 4);
    std::uint64_t size = size32;
    if (HasDs64(form) && size32 == kSizeInDs64) {
      if (std::memcmp(head, "data", 4) == 0)
        size = ds64.dataSize;
      else
        ds64.Find(head, &size);
    }
    // Behind the data only what is plainly a chunk counts; other bytes end the walk.
    if (haveData) {
      if (!IsPrintableTag(head) || size > fileEnd || position + 8 + size > fileEnd) break;
      out.chunkAfterData = true;
    }
    SChunk found{{static_cast<char>(head[0]), static_cast<char>(head[1]), static_cast<char>(head[2]),
                  static_cast<char>(head[3])},
                 position,
                 size};
    if (found.Is("fmt ")) {
      if (size < 16 || !ReadAt(handle, position + 8, out.fmt, sizeof out.fmt)) return EChunkWalk::kNotFound;
      out.fmtSize = size32;
      std::memset(out.subFormat, 0, sizeof out.subFormat);
      if (size >= 40 && !ReadAt(handle, position + 8 + 24, out.subFormat, sizeof out.subFormat))
        return EChunkWalk::kNotFound;
      haveFmt = true;
    } else if (found.Is("data") && !haveData) {
      out.dataOffset = position + 8;
      out.dataSizeField = size32;
      out.dataSize = size;
      haveData = true;
      out.streamed = IsStreamedData(handle, out, ds64, fileEnd);
      out.chunks.push_back(found);
      if (out.streamed || size > fileEnd) break;
      position = found.End();
      // A writer that left out the pad byte of odd data: the next chunk follows
      // the data directly.
      BYTE next[8];
      if ((size & 1u) != 0 && position + 8 <= fileEnd &&
          !(ReadAt(handle, position, next, sizeof next) && IsChunkHead(next, position, fileEnd)))
        --position;
      continue;
    }
    out.chunks.push_back(found);
    if (size > fileEnd) break;  // a size beyond the file: nothing follows
    position = found.End();
  }
  return haveFmt && haveData ? EChunkWalk::kFound : EChunkWalk::kNotFound;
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

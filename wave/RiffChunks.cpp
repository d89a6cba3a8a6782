/*
 * Finds the "fmt " and "data" chunks of a RIFF file by stepping from chunk head to chunk head, and
 * works out the format tag that applies. EffectiveFormatTag relies on the fields WalkRiffChunks
 * fills in, so it is meaningful only after a walk that returned true.
 */
#include "wave/RiffChunks.h"

#include <cstring>

namespace {

ULONG Get32(const BYTE* p) {
  return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16) |
         (static_cast<ULONG>(p[3]) << 24);
}

bool ReadAt(HFILE handle, std::uint64_t position, void* buffer, ULONG n) {
  ULONG got = 0;
  if (DosSetFilePtr(handle, static_cast<std::int64_t>(position), FILE_BEGIN, nullptr) != NO_ERROR) return false;
  return DosRead(handle, buffer, n, &got) == NO_ERROR && got == n;
}

}  // namespace

bool WalkRiffChunks(HFILE handle, std::uint64_t fileEnd, SRiffChunks& out) {
  bool haveFmt = false;
  bool haveData = false;
  // Behind the RIFF tag, its size and the form type, 4 bytes each.
  std::uint64_t position = 12;
  // Real files hold a handful of chunks before their data; a file made of
  // millions of empty chunks is refused instead of being walked for minutes.
  constexpr int kMaxChunks = 4096;
  for (int chunk = 0; chunk < kMaxChunks && position + 8 <= fileEnd && !(haveFmt && haveData); ++chunk) {
    BYTE head[8];
    if (!ReadAt(handle, position, head, sizeof head)) return false;
    const ULONG size = Get32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16 || !ReadAt(handle, position + 8, out.fmt, sizeof out.fmt)) return false;
      out.fmtSize = size;
      // Cleared so that a short chunk leaves zeros here, not the sub-format of an earlier "fmt "
      // chunk.
      std::memset(out.subFormat, 0, sizeof out.subFormat);
      if (size >= 40 && !ReadAt(handle, position + 8 + 24, out.subFormat, sizeof out.subFormat)) return false;
      haveFmt = true;
    } else if (std::memcmp(head, "data", 4) == 0 && !haveData) {
      // dataOffset holds 32 bits, so sample data starting beyond them is refused.
      if (position + 8 > 0xFFFFFFFFu) return false;
      out.dataOffset = static_cast<ULONG>(position + 8);
      out.dataSize = size;
      haveData = true;
    }
    // Chunks are padded to an even size.
    position += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
  }
  return haveFmt && haveData;
}

USHORT EffectiveFormatTag(const SRiffChunks& chunks) {
  const auto tag = static_cast<USHORT>(chunks.fmt[0] | (chunks.fmt[1] << 8));
  if (tag != kFormatExtensible) return tag;
  // Bytes 4..15 of every registered sub-format; bytes 0..3 hold its tag as a
  // 32-bit number.
  static constexpr BYTE kBase[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  if (chunks.fmtSize < 40 || chunks.subFormat[2] != 0 || chunks.subFormat[3] != 0 ||
      std::memcmp(chunks.subFormat + 4, kBase, sizeof kBase) != 0)
    return kFormatExtensible;
  // A sub-format beginning 03 00 00 00 and ending in kBase gives tag 3.
  return static_cast<USHORT>(chunks.subFormat[0] | (chunks.subFormat[1] << 8));
}

bool IsChunkHead(const BYTE head[8], std::uint64_t position, std::uint64_t fileEnd) {
  for (int i = 0; i < 4; ++i)
    if (head[i] < 0x20 || head[i] > 0x7E) return false;
  // The body may end exactly at fileEnd: position 100 and size 50 need a fileEnd of at least 158.
  // A pad byte is not asked for.
  return position + 8 + Get32(head + 4) <= fileEnd;
}

#include "wave/TargetHeader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "wave/LittleEndian.h"

namespace {

using little_endian::Append32;
using little_endian::Append64;
using little_endian::AppendTag;

constexpr ULONG kDs64ChunkLength = 8 + 28;
constexpr ULONG kCopyBuffer = 65536;

APIRET WriteBytes(HFILE handle, const void* bytes, std::size_t n) {
  ULONG put = 0;
  return DosWrite(handle, bytes, static_cast<ULONG>(n), &put);
}

// A body copied from its file through a buffer, with the patch laid over it.
APIRET CopyBody(HFILE handle, const SCarriedChunk& chunk) {
  std::vector<BYTE> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, kCopyBuffer)));
  APIRET rc = NO_ERROR;
  for (std::uint64_t done = 0; rc == NO_ERROR && done < chunk.size;) {
    const auto n = static_cast<ULONG>(std::min<std::uint64_t>(buffer.size(), chunk.size - done));
    ULONG got = 0;
    rc = PlatformReadAt(chunk.from, chunk.fromOffset + done, buffer.data(), n, &got);
    if (rc == NO_ERROR && got != n) rc = ERROR_HANDLE_EOF;
    if (rc != NO_ERROR) break;
    if (chunk.patched) {
      for (int i = 0; i < 8; ++i) {
        const std::uint64_t at = chunk.patchAt + static_cast<std::uint64_t>(i);
        if (at >= done && at < done + n) buffer[at - done] = static_cast<BYTE>(chunk.patchValue >> (8 * i));
      }
    }
    rc = WriteBytes(handle, buffer.data(), n);
    done += n;
  }
  return rc;
}

}  // namespace

std::uint64_t FixedHeaderLength(EWavForm form) { return SWavHeader::kSize + (HasDs64(form) ? kDs64ChunkLength : 0); }

CTargetHeader::CTargetHeader(const SWavHeader& format, EWavForm form) : m_image(format), m_form(form) {
  // The sizes of an empty file: no data, the RIFF size the file's length minus 8.
  m_image.SetDataSize(0);
  m_image.SetRiffSize(SWavHeader::kSize - 8);
}

void CTargetHeader::Carry(SCarriedChunk chunk) { m_chunks.push_back(std::move(chunk)); }

std::uint64_t CTargetHeader::Length() const {
  std::uint64_t length = FixedHeaderLength(m_form);
  for (const SCarriedChunk& chunk : m_chunks) length += 8 + chunk.size + (chunk.size & 1u);
  return length;
}

APIRET CTargetHeader::Write(HFILE handle) const {
  if (Canonical()) return WriteBytes(handle, m_image.Bytes(), SWavHeader::kSize);
  const std::uint64_t length = Length();
  const bool wide = HasDs64(m_form);
  std::vector<BYTE> head;
  head.reserve(FixedHeaderLength(m_form));
  AppendTag(head, FormTag(m_form));
  Append32(head, wide ? kSizeInDs64 : length - 8);
  AppendTag(head, "WAVE");
  if (wide) {
    AppendTag(head, "ds64");
    Append32(head, 28);
    Append64(head, length - 8);  // RIFF size
    Append64(head, 0);           // data size
    Append64(head, 0);           // sample count
    Append32(head, 0);           // table length
  }
  AppendTag(head, "fmt ");
  Append32(head, 16);
  head.insert(head.end(), m_image.Bytes() + SWavHeader::kFormatTag, m_image.Bytes() + SWavHeader::kDataTag);
  APIRET rc = WriteBytes(handle, head.data(), head.size());
  for (const SCarriedChunk& chunk : m_chunks) {
    if (rc != NO_ERROR) return rc;
    std::vector<BYTE> chunkHead;
    chunkHead.reserve(8);
    chunkHead.insert(chunkHead.end(), chunk.tag, chunk.tag + 4);
    Append32(chunkHead, chunk.size);
    rc = WriteBytes(handle, chunkHead.data(), chunkHead.size());
    if (rc == NO_ERROR)
      rc = chunk.from == 0 ? WriteBytes(handle, chunk.body.data(), chunk.body.size()) : CopyBody(handle, chunk);
    if (rc == NO_ERROR && (chunk.size & 1u) != 0) rc = WriteBytes(handle, "", 1);
  }
  if (rc != NO_ERROR) return rc;
  std::vector<BYTE> data;
  data.reserve(8);
  AppendTag(data, "data");
  Append32(data, wide ? kSizeInDs64 : 0);
  return WriteBytes(handle, data.data(), data.size());
}

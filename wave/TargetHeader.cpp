/*
 * Builds what stands in front of a target's sample data and writes it to a file. WriteAll puts out
 * the pieces in file order, and a CHeaderPieces clips them to a window and decides where they go,
 * so the same walk serves a write at the file's position, at offsets or into a buffer. HeadLength
 * and Length count the same layout without writing it, so a change to one side needs the same
 * change on the other. Chunks must be carried before a length is asked or anything is written,
 * since each one moves the data chunk. The sizes written are those of a file without data.
 */
#include "wave/TargetHeader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/memory.h"
#include "wave/ChunkWalk.h"
#include "wave/LittleEndian.h"
#include "wave/SampleFormat.h"

namespace {

using little_endian::Append32;
using little_endian::Append64;
using little_endian::AppendTag;

// A chunk head of 8 bytes, then three 64-bit sizes and the 32-bit table length: 3 * 8 + 4 = 28.
constexpr ULONG kDs64ChunkLength = 8 + 28;
constexpr ULONG kFactChunkLength = 8 + 4;
constexpr ULONG kImageFormatSize = 16;
constexpr ULONG kCopyBuffer = 65536;
// The form tag, its size and "WAVE".
constexpr std::uint64_t kRiffHeadLength = 12;

// An extensible format has its own tag in front of the real one, so the canonical image's tag
// decides there.
bool IsFloatFormat(const SFormatChunk& format, const SWavHeader& image) {
  return format.Tag() == kFormatFloat || (format.Extensible() && image.FormatTag() == kFormatFloat);
}

}  // namespace

// Where the pieces of a header go: to the file's position one after the other,
// to their offsets in the file, or into a buffer. Only the bytes of a piece that
// lie in [from, to) of the header go anywhere.
class CHeaderPieces {
public:
  enum class EMode { kAtPosition, kAtOffset, kIntoBuffer };

  CHeaderPieces(EMode mode, HFILE handle, std::uint64_t from, std::uint64_t to)
      : m_mode(mode), m_handle(handle), m_from(from), m_to(to) {
    if (mode == EMode::kIntoBuffer) m_buffer.resize(static_cast<std::size_t>(to - from));
  }

  // Both ranges are half-open: with a window from 100, 4 bytes at 96 end at 100 and stay out, 5
  // bytes reach in. An empty piece touches nothing.
  bool Touches(std::uint64_t at, std::uint64_t n) const { return n != 0 && at < m_to && at + n > m_from; }

  // The piece of n bytes at offset at of the header.
  APIRET Put(std::uint64_t at, const void* bytes, std::uint64_t n) {
    if (!Touches(at, n)) return NO_ERROR;
    // With a window from 100, a piece of 8 bytes at 96 loses its first 4; the other 4 go to file
    // offset 100 or to index 0 of the buffer.
    const std::uint64_t first = std::max(at, m_from);
    const std::uint64_t end = std::min(at + n, m_to);
    const BYTE* from = static_cast<const BYTE*>(bytes) + (first - at);
    const auto count = static_cast<ULONG>(end - first);
    switch (m_mode) {
      // Each write moves the file's pointer, so this mode needs the pieces in order and without
      // gaps.
      case EMode::kAtPosition: {
        ULONG put = 0;
        return DosWrite(m_handle, from, count, &put);
      }
      case EMode::kAtOffset: return PlatformWriteAt(m_handle, first, from, count, nullptr);
      case EMode::kIntoBuffer: std::memcpy(m_buffer.data() + (first - m_from), from, count); return NO_ERROR;
    }
    return NO_ERROR;
  }

  const std::vector<BYTE>& Buffer() const { return m_buffer; }

private:
  EMode m_mode;
  HFILE m_handle;
  std::uint64_t m_from;
  std::uint64_t m_to;
  std::vector<BYTE> m_buffer;
};

namespace {

// A body copied from its file through a buffer, with the patch laid over it;
// only the part the pieces want is read.
APIRET CopyBody(const SCarriedChunk& chunk, std::uint64_t at, CHeaderPieces& pieces) {
  std::vector<BYTE> buffer;
  for (std::uint64_t done = 0; done < chunk.size;) {
    const auto n = static_cast<ULONG>(std::min<std::uint64_t>(kCopyBuffer, chunk.size - done));
    // Parts outside the window are not read, which spares WriteLongOver's two passes from reading
    // a long body twice.
    if (!pieces.Touches(at + done, n)) {
      done += n;
      continue;
    }
    buffer.resize(n);
    ULONG got = 0;
    APIRET rc = PlatformReadAt(chunk.from, chunk.fromOffset + done, buffer.data(), n, &got);
    // The source ended inside the chunk, whose size is already in its head.
    if (rc == NO_ERROR && got != n) rc = ERROR_HANDLE_EOF;
    if (rc != NO_ERROR) return rc;
    if (chunk.patched) {
      // The patch is 8 bytes, low byte first, and may straddle two parts: at 65532, bytes 0 to 3
      // end the first part and bytes 4 to 7 begin the second. Hence the test of each byte.
      for (int i = 0; i < 8; ++i) {
        const std::uint64_t patch = chunk.patchAt + static_cast<std::uint64_t>(i);
        if (patch >= done && patch < done + n) buffer[patch - done] = static_cast<BYTE>(chunk.patchValue >> (8 * i));
      }
    }
    rc = pieces.Put(at + done, buffer.data(), n);
    if (rc != NO_ERROR) return rc;
    done += n;
  }
  return NO_ERROR;
}

}  // namespace

std::uint64_t FixedHeaderLength(EWavForm form) { return SWavHeader::kSize + (HasDs64(form) ? kDs64ChunkLength : 0); }

CTargetHeader::CTargetHeader(const SWavHeader& format, EWavForm form) : m_image(format), m_form(form) {
  // The sizes of an empty file: no data, the RIFF size the file's length minus 8.
  m_image.SetDataSize(0);
  m_image.SetRiffSize(SWavHeader::kSize - 8);
}

CTargetHeader::CTargetHeader(const SWavHeader& format, const SFormatChunk& sourceFormat, EWavForm form)
    : CTargetHeader(format, form) {
  m_keptFormat = FormatKeptOf(sourceFormat);
  // Without a kept format the 16 bytes of the image are written and no fact chunk, even for
  // floats.
  m_fact = KeepsFormat() && IsFloatFormat(sourceFormat, format);
}

void CTargetHeader::Carry(SCarriedChunk chunk) { m_chunks.push_back(std::move(chunk)); }

SFormatChunk CTargetHeader::Format() const {
  return KeepsFormat() ? SFormatChunk{m_keptFormat} : SFormatChunk::OfImage(m_image);
}

// The pad byte counts for offsets only: a format of 17 bytes takes 18, while its size field says
// 17.
std::uint64_t CTargetHeader::FormatPaddedSize() const {
  const std::uint64_t size = KeepsFormat() ? m_keptFormat.size() : kImageFormatSize;
  return size + (size & 1u);
}

// A wide form with a kept format of 40 bytes and a fact chunk gives 12 + 36 + 8 + 40 + 12 = 108.
std::uint64_t CTargetHeader::HeadLength() const {
  return kRiffHeadLength + (HasDs64(m_form) ? kDs64ChunkLength : 0) + 8 + FormatPaddedSize() +
         (m_fact ? kFactChunkLength : 0);
}

std::uint64_t CTargetHeader::Length() const {
  std::uint64_t length = HeadLength() + 8;  // and the data chunk's head
  for (const SCarriedChunk& chunk : m_chunks) length += 8 + chunk.size + (chunk.size & 1u);
  return length;
}

// The count is the last 4 bytes of the head, at 104 where HeadLength is 108. 0 can mean "no fact
// chunk", as the form tag stands there.
std::uint64_t CTargetHeader::FactCountAt() const { return m_fact ? HeadLength() - 4 : 0; }

// The form's head, ds64, "fmt " and "fact": everything in front of the carried
// chunks.
APIRET CTargetHeader::WriteHead(CHeaderPieces& pieces) const {
  const std::uint64_t length = Length();
  const bool wide = HasDs64(m_form);
  std::vector<BYTE> head;
  AppendTag(head, FormTag(m_form));
  Append32(head, wide ? kSizeInDs64 : length - 8);
  AppendTag(head, "WAVE");
  if (wide) {
    // Directly behind "WAVE", ds64 has its data size at 12 + 8 + 8 = 28, the offset where
    // CWave::TakeStreamSize reads it.
    AppendTag(head, "ds64");
    Append32(head, 28);
    Append64(head, length - 8);  // RIFF size
    Append64(head, 0);           // data size
    Append64(head, 0);           // sample count
    Append32(head, 0);           // table length
  }
  AppendTag(head, "fmt ");
  if (KeepsFormat()) {
    Append32(head, m_keptFormat.size());
    head.insert(head.end(), m_keptFormat.begin(), m_keptFormat.end());
    if ((m_keptFormat.size() & 1u) != 0) head.push_back(0);
  } else {
    Append32(head, kImageFormatSize);
    // The image's bytes between these two offsets are the format body and must number
    // kImageFormatSize.
    head.insert(head.end(), m_image.Bytes() + SWavHeader::kFormatTag, m_image.Bytes() + SWavHeader::kDataTag);
  }
  if (m_fact) {
    AppendTag(head, "fact");
    Append32(head, 4);
    Append32(head, wide ? kSizeInDs64 : 0);
  }
  return pieces.Put(0, head.data(), head.size());
}

APIRET CTargetHeader::WriteCarried(const SCarriedChunk& chunk, std::uint64_t at, CHeaderPieces& pieces) const {
  std::vector<BYTE> chunkHead;
  chunkHead.insert(chunkHead.end(), chunk.tag, chunk.tag + 4);
  Append32(chunkHead, chunk.size);
  APIRET rc = pieces.Put(at, chunkHead.data(), chunkHead.size());
  at += 8;
  // A chunk with no source file has its body in memory; that body must be chunk.size bytes long,
  // since the pad and the next chunk are placed by chunk.size.
  if (rc == NO_ERROR)
    rc = chunk.from == 0 ? pieces.Put(at, chunk.body.data(), chunk.body.size()) : CopyBody(chunk, at, pieces);
  // The terminator of the empty literal is the zero pad byte.
  if (rc == NO_ERROR && (chunk.size & 1u) != 0) rc = pieces.Put(at + chunk.size, "", 1);
  return rc;
}

APIRET CTargetHeader::WriteAll(CHeaderPieces& pieces) const {
  APIRET rc = WriteHead(pieces);
  std::uint64_t at = HeadLength();
  for (const SCarriedChunk& chunk : m_chunks) {
    if (rc != NO_ERROR) return rc;
    rc = WriteCarried(chunk, at, pieces);
    // Advances as Length counts, so the data chunk's head ends exactly at Length().
    at += 8 + chunk.size + (chunk.size & 1u);
  }
  if (rc != NO_ERROR) return rc;
  std::vector<BYTE> data;
  AppendTag(data, "data");
  Append32(data, HasDs64(m_form) ? kSizeInDs64 : 0);
  return pieces.Put(at, data.data(), data.size());
}

APIRET CTargetHeader::Write(HFILE handle) const {
  if (Canonical()) {
    ULONG put = 0;
    return DosWrite(handle, m_image.Bytes(), SWavHeader::kSize, &put);
  }
  CHeaderPieces pieces(CHeaderPieces::EMode::kAtPosition, handle, 0, Length());
  return WriteAll(pieces);
}

// For a header longer than a page. The file first becomes an empty canonical one, then gets
// everything behind its first page, and the first page last in a single write. Until then it still
// begins with a valid empty header. Carried bodies must not come from this file, which is cut
// before they are read.
APIRET CTargetHeader::WriteLongOver(HFILE handle) const {
  const std::uint64_t length = Length();
  APIRET rc = PlatformWriteAt(handle, 0, m_image.Bytes(), SWavHeader::kSize, nullptr);
  if (rc == NO_ERROR) rc = DosSetFileSize(handle, SWavHeader::kSize);
  if (rc != NO_ERROR) return rc;
  CHeaderPieces tail(CHeaderPieces::EMode::kAtOffset, handle, PLATFORM_PAGE_SIZE, length);
  rc = WriteAll(tail);
  if (rc == NO_ERROR) {
    // The buffer is filled completely only because the header is longer than a page.
    CHeaderPieces first(CHeaderPieces::EMode::kIntoBuffer, 0, 0, PLATFORM_PAGE_SIZE);
    rc = WriteAll(first);
    if (rc == NO_ERROR) rc = PlatformWriteAt(handle, 0, first.Buffer().data(), PLATFORM_PAGE_SIZE, nullptr);
  }
  if (rc != NO_ERROR) {
    // Back to the empty canonical file the first write made.
    PlatformWriteAt(handle, 0, m_image.Bytes(), SWavHeader::kSize, nullptr);
    DosSetFileSize(handle, SWavHeader::kSize);
  }
  return rc;
}

APIRET CTargetHeader::WriteOver(HFILE handle) const {
  const std::uint64_t length = Length();
  APIRET rc = NO_ERROR;
  if (length <= PLATFORM_PAGE_SIZE) {
    CHeaderPieces whole(CHeaderPieces::EMode::kIntoBuffer, 0, 0, length);
    rc = WriteAll(whole);
    if (rc == NO_ERROR) rc = PlatformWriteAt(handle, 0, whole.Buffer().data(), static_cast<ULONG>(length), nullptr);
    // Cuts off what the file held behind the new header.
    if (rc == NO_ERROR) rc = DosSetFileSize(handle, length);
  } else {
    rc = WriteLongOver(handle);
  }
  // The writes went to offsets, so the pointer is set to where the sample data begin.
  if (rc == NO_ERROR) rc = DosSetFilePtr(handle, static_cast<std::int64_t>(length), FILE_BEGIN, nullptr);
  return rc;
}

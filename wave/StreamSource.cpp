// CWave: a source read forward only. Its header and the chunks before its data
// are copied into a file in memory (the handle CWave reads its layout, chunks
// and metadata from, as it reads a file's); the sample data are read from the
// stream, the bytes read ahead first.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/Mem/CString.h"
#include "wave/CWave.h"
#include "wave/ChunkWalk.h"
#include "wave/LittleEndian.h"
#include "wave/WaveReason.h"

namespace {

using little_endian::Get32;
using little_endian::Get64;

constexpr ULONG kCopyBuffer = 65536;

// Reads n bytes of the stream, or fewer at its end; false on a read error.
bool ReadUpTo(HFILE stream, void* to, ULONG n, ULONG* got) { return DosRead(stream, to, n, got) == NO_ERROR; }

// Chunks no target carries (the fillers, those computed from the samples): their
// bodies are read past and left as gaps of the file in memory, which hold no
// memory.
bool IsNeverCarried(const BYTE* tag) {
  for (const char* name : {"JUNK", "PAD ", "FLLR", "levl", "MD5 "})
    if (std::memcmp(tag, name, 4) == 0) return true;
  return false;
}

// Behind a stream's declared data, where the length of the input is not known:
// a tag of letters, digits and blanks (the first no blank) and a size below
// 2 GiB, which sample data hardly ever give by chance.
bool LooksLikeChunkHead(const BYTE head[8]) {
  for (int i = 0; i < 4; ++i) {
    const BYTE c = head[i];
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && (c != ' ' || i == 0)) return false;
  }
  return Get32(head + 4) < 0x80000000u;
}

// The stream's bytes before its first sample, as they come, into the file in
// memory (its pointer at its end behind them).
class CStreamHead {
public:
  CStreamHead(HFILE stream, HFILE image) : m_stream(stream), m_image(image) {}

  // Copies up to the head of the data chunk; stops early, with what came, where
  // the stream is no WAV file or ends, which the walk of the copy then tells.
  void Copy() {
    BYTE riff[12];
    if (!CopyExactly(riff, sizeof riff)) return;
    const bool wave = std::memcmp(riff + 8, "WAVE", 4) == 0;
    m_wide = std::memcmp(riff, "RF64", 4) == 0 || std::memcmp(riff, "BW64", 4) == 0;
    if (!wave || !(m_wide || std::memcmp(riff, "RIFF", 4) == 0)) {
      // Enough for the header image that says "not a WAV file".
      BYTE rest[SWavHeader::kSize - sizeof riff];
      CopyExactly(rest, sizeof rest);
      return;
    }
    for (int chunk = 0; chunk < kMaxWalkedChunks; ++chunk) {
      BYTE head[8];
      if (!CopyExactly(head, sizeof head) || std::memcmp(head, "data", 4) == 0) return;
      std::uint64_t size = Get32(head + 4);
      if (m_wide && size == kSizeInDs64 && !FindInDs64(head, &size)) return;
      const std::uint64_t body = size + (size & 1u);
      const bool ds64 = m_wide && chunk == 0 && std::memcmp(head, "ds64", 4) == 0;
      if (!(IsNeverCarried(head) ? Pass(body) : CopyBody(body, ds64))) return;
    }
  }

private:
  // n bytes from the stream into the copy; false when fewer came (those are
  // copied still).
  bool CopyExactly(BYTE* to, ULONG n) {
    ULONG got = 0;
    const bool read = ReadUpTo(m_stream, to, n, &got);
    ULONG put = 0;
    return read && DosWrite(m_image, to, got, &put) == NO_ERROR && put == got && got == n;
  }

  bool CopyBody(std::uint64_t n, bool ds64) {
    std::vector<BYTE> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(n, kCopyBuffer)));
    for (std::uint64_t done = 0; done < n;) {
      const auto part = static_cast<ULONG>(std::min<std::uint64_t>(buffer.size(), n - done));
      if (!CopyExactly(buffer.data(), part)) return false;
      if (ds64 && done == 0) TakeDs64(buffer.data(), part);
      done += part;
    }
    return true;
  }

  // Reads past n bytes; the copy gets a gap of that length.
  bool Pass(std::uint64_t n) {
    std::vector<BYTE> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(n, kCopyBuffer)));
    for (std::uint64_t done = 0; done < n;) {
      const auto part = static_cast<ULONG>(std::min<std::uint64_t>(buffer.size(), n - done));
      ULONG got = 0;
      if (!ReadUpTo(m_stream, buffer.data(), part, &got) ||
          DosSetFilePtr(m_image, static_cast<std::int64_t>(got), FILE_CURRENT, nullptr) != NO_ERROR || got != part)
        return false;
      done += part;
    }
    return true;
  }

  // The table of ds64 (as much of it as its first part holds), for chunks before
  // the data whose 32-bit size is 0xFFFFFFFF.
  void TakeDs64(const BYTE* body, ULONG n) {
    if (n < kDs64MinSize) return;
    const ULONG entries = std::min<ULONG>(Get32(body + 24), (n - kDs64MinSize) / kDs64EntrySize);
    m_table.assign(body + kDs64MinSize, body + kDs64MinSize + static_cast<std::size_t>(entries) * kDs64EntrySize);
  }

  bool FindInDs64(const BYTE* tag, std::uint64_t* size) const {
    for (std::size_t at = 0; at + kDs64EntrySize <= m_table.size(); at += kDs64EntrySize) {
      if (std::memcmp(m_table.data() + at, tag, 4) != 0) continue;
      *size = Get64(m_table.data() + at + 4);
      return true;
    }
    return false;
  }

  HFILE m_stream;
  HFILE m_image;
  bool m_wide = false;
  std::vector<BYTE> m_table;
};

}  // namespace

std::uint64_t EndlessDataSize(ULONG blockAlign) {
  constexpr std::uint64_t kFar = std::uint64_t{1} << 62;
  if (blockAlign == 0) blockAlign = 1;
  return kFar - kFar % blockAlign;
}

void CWave::ReadStream() {
  m_stream.standardInput = IsStandardStreamWord(Name());
  if (m_stream.standardInput) {
    m_name = kStandardInputName;
    const APIRET rc = PlatformTakeStandardStream(0, false, &m_stream.handle);
    if (rc != NO_ERROR) ThrowOpenError(Name(), rc);
  }
  if (PlatformIsTerminal(m_stream.handle)) throw CString("%s is a terminal: give a WAV file or a pipe", Name());
  HFILE image = 0;
  APIRET rc = PlatformCreateMemoryFile(&image);
  if (rc != NO_ERROR) ThrowOpenError(Name(), rc);
  m_handle = image;
  // A FIFO opened before its writer came would read as ended.
  rc = PlatformAwaitInput(m_stream.handle);
  if (rc != NO_ERROR) ThrowOpenError(Name(), rc);
  CStreamHead(m_stream.handle, m_handle).Copy();
  DosSetFilePtr(m_handle, 0, FILE_BEGIN, nullptr);
  ReadLayout(false);
  TakeStreamSize();
}

// The walk of the copy found the data chunk at its end. The size its header
// states, and whether that means "to the end of the input" by the rule of a
// streamed file (ChunkWalk.h: 0xFFFFFFFF, 0x7FFFF000, a ds64 data size of 0).
void CWave::TakeStreamSize() {
  BYTE field[4];
  ULONG got = 0;
  const bool read = PlatformReadAt(m_handle, m_dataOffset - 4, field, sizeof field, &got) == NO_ERROR && got == 4;
  const ULONG sizeField = read ? Get32(field) : 0;
  std::uint64_t stated = sizeField;
  if (HasDs64(m_form) && sizeField == kSizeInDs64) {
    BYTE ds64Data[8];
    stated =
        PlatformReadAt(m_handle, 28, ds64Data, sizeof ds64Data, &got) == NO_ERROR && got == 8 ? Get64(ds64Data) : 0;
  }
  m_stream.stated = stated;
  m_stream.endless = HasDs64(m_form) ? sizeField == kSizeInDs64 && stated == 0
                                     : sizeField == kSizeInDs64 || sizeField == kUnknownLengthMarker;
  const ULONG blockAlign = m_header.BlockAlign();
  m_dataSize = m_stream.endless ? EndlessDataSize(blockAlign) : stated;
  m_stream.next = m_dataOffset;
  m_stream.ahead.bytes.resize(static_cast<std::size_t>(blockAlign) + 8);
}

APIRET CWave::ReadStream(void* to, ULONG n, ULONG* got) {
  const ULONG ahead = m_stream.ahead.Take(to, n);
  ULONG read = 0;
  const APIRET rc = DosRead(m_stream.handle, static_cast<BYTE*>(to) + ahead, n - ahead, &read);
  *got = ahead + read;
  if (*got < n) m_stream.ended = true;
  m_stream.next += *got;
  return rc;
}

void CWave::DropStreamTo(std::uint64_t offset) {
  if (offset <= m_stream.next) return;
  m_stream.next += m_stream.ahead.Drop(static_cast<ULONG>(std::min<std::uint64_t>(offset - m_stream.next, ~ULONG{0})));
  std::vector<BYTE> buffer;
  while (offset > m_stream.next && !m_stream.ended) {
    if (buffer.empty()) buffer.resize(kCopyBuffer);
    ULONG got = 0;
    const auto n = static_cast<ULONG>(std::min<std::uint64_t>(buffer.size(), offset - m_stream.next));
    if (ReadStream(buffer.data(), n, &got) != NO_ERROR) m_stream.ended = true;
  }
}

bool CWave::ReachStart(std::uint64_t frame) {
  if (!IsStream()) return true;
  const ULONG blockAlign = m_header.BlockAlign();
  const auto wide = static_cast<unsigned __int128>(frame) * blockAlign + m_dataOffset;
  const std::uint64_t offset =
      wide > ~std::uint64_t{0} - blockAlign ? ~std::uint64_t{0} - blockAlign : static_cast<std::uint64_t>(wide);
  // The data a header declares end where it says, unless sample data follow.
  const std::uint64_t declaredEnd = m_dataOffset + m_sampleCount * blockAlign;
  if (!m_stream.endless && offset >= declaredEnd) {
    DropStreamTo(declaredEnd);
    if (m_stream.next < declaredEnd || !GoesOnPastDeclaredEnd()) return false;
  }
  DropStreamTo(offset);
  if (m_stream.next < offset) return false;
  // The first frame of the range, unless a frame is ahead already.
  SReadAhead& ahead = m_stream.ahead;
  if (ahead.count >= blockAlign || m_stream.next > offset) return true;
  const ULONG want = blockAlign - ahead.count;
  BYTE* room = ahead.Room(want);
  ULONG got = 0;
  const APIRET rc = DosRead(m_stream.handle, room, want, &got);
  ahead.count += got;
  if (rc != NO_ERROR || got < want) m_stream.ended = true;
  return ahead.count >= blockAlign;
}

std::uint64_t CWave::FramesDelivered() const {
  const ULONG blockAlign = m_header.BlockAlign() != 0 ? m_header.BlockAlign() : 1;
  const std::uint64_t read = m_stream.next + m_stream.ahead.count;
  return read > m_dataOffset ? (read - m_dataOffset) / blockAlign : 0;
}

bool CWave::GoesOnPastDeclaredEnd() {
  if (!IsStream() || m_stream.endless || m_stream.ended) return false;
  SReadAhead& ahead = m_stream.ahead;
  const ULONG want = ahead.count >= 8 ? 0 : 8 - ahead.count;
  BYTE* room = ahead.Room(want);
  ULONG got = 0;
  const APIRET rc = DosRead(m_stream.handle, room, want, &got);
  ahead.count += got;
  if (rc != NO_ERROR || got < want) m_stream.ended = true;
  BYTE head[8];
  std::memcpy(head, ahead.bytes.data() + ahead.from, std::min<ULONG>(ahead.count, 8));
  if (ahead.count == 0 || (ahead.count >= 8 && LooksLikeChunkHead(head))) return false;
  m_stream.endless = true;
  m_dataSize = EndlessDataSize(m_header.BlockAlign());
  m_sampleCount = m_dataSize / m_header.BlockAlign();
  if (!m_stream.goesOnSaid) {
    m_stream.goesOnSaid = true;
    std::printf("\nfile %s goes on past the size its header declares: read to the end of the input\n", Name());
    std::fflush(stdout);
  }
  return true;
}

std::uint64_t CWave::BeyondDeclared(std::uint64_t asked, std::uint64_t cut) const {
  if (!IsStream() || m_stream.endless || asked <= cut) return 0;
  return asked == kNotGiven ? kNotGiven : (asked - cut) * m_header.BlockAlign();
}

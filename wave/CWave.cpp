// CWave: construction, opening of sources and targets, closing with the header
// fix-up.
#include "wave/CWave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "lib/IfPath/TgIfPath.h"
#include "lib/Thread/CMustComplete.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/reason.h"
#include "wave/RiffChunks.h"
#include "wave/SafeText.h"
#include "wave/SampleFormat.h"
#include "wave/Settings.h"

namespace {

constexpr ULONG kHeaderSize = SWavHeader::kSize;
// The data size of a file written to a pipe: "to the end of the file".
constexpr ULONG kStreamedDataSize = 0xFFFFFFFFu;
constexpr ULONG kUnknownLengthMarker = 0x7FFFF000u;

// The open mode word of a source; a target adds read-write access and deny-read.
ULONG OpenModeWord(ULONG flags) {
  ULONG word = OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY;
  if (flags & CWave::kNoCache) word |= OPEN_FLAGS_NO_CACHE;
  if (flags & CWave::kWriteThrough) word |= OPEN_FLAGS_WRITE_THROUGH;
  return word;
}

// The reason of the call that just failed with rc, in words.
const char* Reason(APIRET rc) { return PlatformErrorReason(rc, PlatformFileErrorNumber()); }

// Fields that would make the frame arithmetic crash or lie (the sample width is
// one klipster reads, so a whole number of bytes).
bool HasValidFrameLayout(const SWavHeader& h) {
  return h.Channels() != 0 && h.SamplesPerSec() != 0 && h.BlockAlign() != 0 &&
         h.BlockAlign() == static_cast<ULONG>(h.Channels()) * (h.BitsPerSample() / 8u);
}

bool HasRiffTags(const SWavHeader& h) {
  return h.HasTag(SWavHeader::kRiffTag, "RIFF") && h.HasTag(SWavHeader::kWaveTag, "WAVE");
}

// fmt chunk of 16 bytes at byte 12 and data chunk at byte 36.
bool IsCanonicalLayout(const SWavHeader& h) {
  return h.HasTag(SWavHeader::kFmtTag, "fmt ") && h.FmtSize() == 16 && h.HasTag(SWavHeader::kDataTag, "data");
}

// Whether a file to append to holds more than sample data behind byte 44, which
// the close would make sample data: a layout other than the canonical one, or a
// chunk head right behind the data (or behind its pad byte). Moves the file
// pointer.
bool HoldsMoreThanSampleData(HFILE handle, const SWavHeader& header, std::uint64_t fileEnd) {
  if (HasRiffTags(header) && !IsCanonicalLayout(header)) return true;
  const std::uint64_t dataEnd = kHeaderSize + static_cast<std::uint64_t>(header.DataSize());
  for (std::uint64_t at = dataEnd; at <= dataEnd + 1 && at + 8 <= fileEnd; ++at) {
    BYTE head[8];
    ULONG n = 0;
    if (DosSetFilePtr(handle, static_cast<std::int64_t>(at), FILE_BEGIN, nullptr) == NO_ERROR &&
        DosRead(handle, head, sizeof head, &n) == NO_ERROR && n == sizeof head && IsChunkHead(head, at, fileEnd))
      return true;
    if ((header.DataSize() & 1u) == 0) break;  // a pad byte follows only odd sizes
  }
  return false;
}

// The data size of a file that a program wrote to a pipe: 0xFFFFFFFF, or
// 0x7FFFF000 where the data chunk is the file's last (one writer's marker for an
// unknown length), whether the file is shorter or longer than that says.
bool IsStreamed(HFILE handle, ULONG dataSize, std::uint64_t dataOffset, std::uint64_t fileEnd) {
  if (dataSize == kStreamedDataSize) return true;
  if (dataSize != kUnknownLengthMarker) return false;
  const std::uint64_t dataEnd = dataOffset + dataSize;
  if (dataEnd + 8 > fileEnd) return true;
  BYTE head[8];
  ULONG n = 0;
  return !(DosSetFilePtr(handle, static_cast<std::int64_t>(dataEnd), FILE_BEGIN, nullptr) == NO_ERROR &&
           DosRead(handle, head, sizeof head, &n) == NO_ERROR && n == sizeof head && IsChunkHead(head, dataEnd, fileEnd));
}

}  // namespace

// Closes the file of an open that an error leaves: every refusal after the file is
// open throws, and the file goes with it (after the message has been made, so
// that the message's reason is still the failed call's). An open that succeeds
// keeps it.
class CWave::CCloseOnThrow {
public:
  explicit CCloseOnThrow(CWave& wave) : m_wave(wave), m_pending(std::uncaught_exceptions()) {}
  ~CCloseOnThrow() {
    if (std::uncaught_exceptions() > m_pending) m_wave.CloseFile();
  }
  CCloseOnThrow(const CCloseOnThrow&) = delete;
  CCloseOnThrow& operator=(const CCloseOnThrow&) = delete;

private:
  CWave& m_wave;
  int m_pending;  // errors already on their way when the open began
};

CWave::CWave(const char* name, const SWavHeader* format, ULONG mode, ULONG flags) { Open(name, format, mode, flags); }

CWave::~CWave() { Close(); }

const char* CWave::Name() const {
  const char* text = m_name.Text();
  return text != nullptr ? text : "";
}

void CWave::Open(const char* name, const SWavHeader* format, ULONG mode, ULONG flags) {
  CTrapFrame tf("CWave::Open");
  // Copied first: the name may be this object's own.
  const CString newName(name);
  Close();
  m_written = 0;
  m_writeFailed = false;
  m_name = newName;
  const ULONG modeWord = OpenModeWord(flags);
  if (format == nullptr)
    OpenSource(modeWord);
  else
    OpenTarget(*format, mode, modeWord);
  const ULONG blockAlign = m_header.BlockAlign();
  m_sampleCount = blockAlign != 0 ? m_header.DataSize() / blockAlign : 0;
  m_position = kHeaderSize;
  m_sampleIndex = 0;
}

ULONG CWave::OpenFile(ULONG openAction, ULONG modeWord) {
  HFILE handle = 0;
  ULONG action = 0;
  const APIRET rc = DosOpen(Name(), &handle, &action, 0, 0, openAction, modeWord, nullptr);
  if (rc != NO_ERROR)
    throw CString("can not open file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc), Reason(rc));
  m_handle = handle;
  m_dataOffset = kHeaderSize;
  return action;
}

void CWave::OpenSource(ULONG modeWord) {
  OpenFile(OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, modeWord);
  const CCloseOnThrow closeOnThrow(*this);
  const HFILE handle = m_handle;

  SWavHeader image;
  ULONG got = 0;
  APIRET rc = DosRead(handle, image.Bytes(), kHeaderSize, &got);
  if (rc != NO_ERROR || got != kHeaderSize) throw CString("file %s has no valid WAV header", Name());
  if (!HasRiffTags(image)) throw CString("file %s is not a WAV file", Name());
  std::uint64_t fileEnd = 0;
  if (!IsCanonicalLayout(image)) {
    // Another layout: the format fields and the sample data come from the chunks,
    // the image becomes the canonical form of them. The extensible form becomes
    // the plain tag of its sub-format; its other fields (valid bits, channel
    // mask) are not kept.
    SRiffChunks chunks;
    if (DosSetFilePtr(handle, 0, FILE_END, &fileEnd) != NO_ERROR || !WalkRiffChunks(handle, fileEnd, chunks))
      throw CString("file %s has no valid WAV header", Name());
    image.SetTag(SWavHeader::kFmtTag, "fmt ");
    image.Set32(SWavHeader::kFmtSize, 16);
    std::memcpy(image.Bytes() + SWavHeader::kFormatTag, chunks.fmt, sizeof chunks.fmt);
    image.Set16(SWavHeader::kFormatTag, EffectiveFormatTag(chunks));
    image.SetTag(SWavHeader::kDataTag, "data");
    image.SetDataSize(chunks.dataSize);
    m_dataOffset = chunks.dataOffset;
  }
  m_header = image;
  const USHORT tag = m_header.FormatTag();
  if (tag != kFormatPcm && SampleFormatOf(m_header) == ESampleFormat::kNone)
    throw CString("sorry, no PCM in file %s (format tag 0x%04X)", Name(), static_cast<unsigned>(tag));
  if (SampleFormatOf(m_header) == ESampleFormat::kNone)
    throw CString("sorry, neither 16 nor 8 bit in file %s (%u bits)", Name(),
                  static_cast<unsigned>(m_header.BitsPerSample()));
  if (!HasValidFrameLayout(m_header)) throw CString("file %s has no valid WAV header", Name());
  const ULONG statedSize = m_header.DataSize();
  if ((statedSize == kStreamedDataSize || statedSize == kUnknownLengthMarker) && fileEnd == 0 &&
      DosSetFilePtr(handle, 0, FILE_END, &fileEnd) != NO_ERROR)
    throw CString("file %s has no valid WAV header", Name());
  if (IsStreamed(handle, statedSize, m_dataOffset, fileEnd)) {
    // Written to a pipe, the sizes could not be filled in: the data runs to the
    // end of the file, in whole frames and as far as a data size can describe.
    const std::uint64_t available = fileEnd > m_dataOffset ? fileEnd - m_dataOffset : 0;
    const auto size = static_cast<ULONG>(std::min<std::uint64_t>(available, kStreamedDataSize - 1));
    m_header.SetDataSize(size - size % m_header.BlockAlign());
  }
}

// Opens an existing target by its name, or creates a new one that appears with
// its header (so that no moment shows it empty): the action the system took.
// Tries again when the file vanishes or appears between the test and the open.
ULONG CWave::OpenOrCreateTarget(ULONG mode, ULONG modeWord) {
  for (int attempt = 0;; ++attempt) {
    if (mode != kCreate && TgIfPath(Name()) == 1) {
      HFILE handle = 0;
      ULONG action = 0;
      const APIRET rc =
          DosOpen(Name(), &handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, modeWord, nullptr);
      if (rc == NO_ERROR) {
        m_handle = handle;
        return FILE_EXISTED;
      }
      if (rc != ERROR_OPEN_FAILED || TgIfPath(Name()) == 1 || attempt >= 3)
        throw CString("can not open file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc), Reason(rc));
      continue;  // it vanished: make it new
    }
    HFILE handle = 0;
    bool headerFailed = false;
    const APIRET rc = PlatformCreateWithContent(Name(), &handle, modeWord, m_header.Bytes(), kHeaderSize, &headerFailed);
    if (rc == NO_ERROR) {
      m_handle = handle;
      return FILE_CREATED;
    }
    if (headerFailed)
      throw CString("WriteError on file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc), Reason(rc));
    if (rc == ERROR_OPEN_FAILED && mode != kCreate && TgIfPath(Name()) == 1 && attempt < 3) continue;
    throw CString("can not open file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc), Reason(rc));
  }
}

void CWave::OpenTarget(const SWavHeader& format, ULONG mode, ULONG modeWord) {
  if (mode == kCreate && TgIfPath(Name()) == 1) throw CString("File %s already exists", Name());
  // The header a new or replaced target starts with.
  m_header = format;
  m_header.SetDataSize(0);
  m_header.SetRiffSize(kHeaderSize);
  m_dataOffset = kHeaderSize;
  m_end = kHeaderSize;
  const ULONG action = OpenOrCreateTarget(mode, modeWord | OPEN_SHARE_DENYREAD | OPEN_ACCESS_READWRITE);
  const CCloseOnThrow closeOnThrow(*this);
  const HFILE handle = m_handle;
  if (action == FILE_CREATED) return;  // it has its header already

  APIRET rc = NO_ERROR;
  if (mode == kOverwrite) {
    // The new header goes over the old start before the file is cut to it, so
    // that the file is never without one.
    ULONG put = 0;
    rc = DosWrite(handle, m_header.Bytes(), kHeaderSize, &put);
    if (rc == NO_ERROR) rc = DosSetFileSize(handle, kHeaderSize);
    if (rc != NO_ERROR)
      throw CString("WriteError on file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc), Reason(rc));
    return;
  }

  ULONG got = 0;
  rc = DosRead(handle, m_header.Bytes(), kHeaderSize, &got);
  if (rc != NO_ERROR)
    throw CString("couldn not read header of file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc),
                  Reason(rc));
  if (got != kHeaderSize || !HasValidFrameLayout(m_header)) throw CString("file %s has no valid WAV header", Name());
  std::uint64_t fileEnd = 0;
  rc = DosSetFilePtr(handle, 0, FILE_END, &fileEnd);
  if (rc != NO_ERROR)
    throw CString("couldn set file pointer to end of file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc),
                  Reason(rc));
  if (HoldsMoreThanSampleData(handle, m_header, fileEnd))
    throw CString("can not append to file %s: it holds more than sample data", Name());
  // Data that ends in a part of a frame (a run that was killed while it wrote)
  // loses that part first, or every appended frame would be shifted; the close
  // would cut it anyway.
  const std::uint64_t partFrame = fileEnd > kHeaderSize ? (fileEnd - kHeaderSize) % m_header.BlockAlign() : 0;
  if (partFrame != 0) rc = DosSetFileSize(handle, fileEnd - partFrame);
  if (rc == NO_ERROR) rc = DosSetFilePtr(handle, 0, FILE_END, &fileEnd);
  if (rc != NO_ERROR)
    throw CString("couldn set file pointer to end of file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc),
                  Reason(rc));
  m_end = fileEnd;
}

void CWave::Close() {
  CTrapFrame tf("CWave::Close");
  if (m_handle == 0) return;
  // The messages below are written directly; what stdio holds goes first. An
  // interrupt waits until the file is closed, then finds nothing left to close.
  std::fflush(stdout);
  CMustComplete section;
  CloseFile();
}

void CWave::CloseFromSignal() { CloseFile(); }

// Async-signal-safe: raw file calls and stack text only, so the interrupt handler
// can run it on a file the interrupted code was writing.
void CWave::CloseFile() {
  if (m_handle == 0) return;
  if (m_written != 0) {
    std::uint64_t end = 0;
    APIRET rc = DosSetFilePtr(m_handle, 0, FILE_END, &end);
    if (rc != NO_ERROR) {
      CSafeText()
          .Add("PtrError on Close ")
          .AddUnsigned(rc)
          .Add(" (")
          .Add(Reason(rc))
          .Add("), ")
          .AddUnsigned(static_cast<ULONG>(end))
          .Add(" ")
          .AddUnsigned(m_header.DataSize())
          .Add("\n")
          .Write();
      reportedErrors.fetch_add(1);
    } else {
      // A part of a frame at the end (a write that failed half-way) is cut, so the
      // data stays whole frames and a later append stays aligned.
      const ULONG blockAlign = m_header.BlockAlign();
      if (blockAlign != 0 && end > m_dataOffset) {
        const std::uint64_t partial = (end - m_dataOffset) % blockAlign;
        if (partial != 0 && DosSetFileSize(m_handle, end - partial) == NO_ERROR) end -= partial;
      }
      const ULONG e = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(end);
      const ULONG old = m_header.DataSize();
      m_header.SetDataSize(e >= kHeaderSize ? e - kHeaderSize : 0);
      m_header.SetRiffSize(e >= 8 ? e - 8 : 0);
      DosSetFilePtr(m_handle, 0, FILE_BEGIN, nullptr);
      ULONG put = 0;
      rc = DosWrite(m_handle, m_header.Bytes(), kHeaderSize, &put);
      if (rc != NO_ERROR) {
        const ULONG promised = old + kHeaderSize;
        CSafeText()
            .Add("WriteError on close file ")
            .Add(Name())
            .Add(" ")
            .AddUnsigned(rc)
            .Add(" (")
            .Add(Reason(rc))
            .Add("), ")
            .AddUnsigned(e)
            .Add(" ")
            .AddUnsigned(promised)
            .Add(" ")
            .AddSigned(static_cast<LONG>(e - promised))
            .Add(" ")
            .AddUnsigned(kHeaderSize)
            .Add("\n")
            .Write();
        reportedErrors.fetch_add(1);
      }
    }
  }
  DosClose(m_handle);
  m_handle = 0;
}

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
#include "wave/SafeText.h"
#include "wave/SampleFormat.h"
#include "wave/Settings.h"

namespace {

constexpr ULONG kHeaderSize = SWavHeader::kSize;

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

// The container the first 12 bytes name; false for a file that is no WAV file.
bool FormOf(const SWavHeader& h, EWavForm* form) {
  if (!h.HasTag(SWavHeader::kWaveTag, "WAVE")) return false;
  for (EWavForm f : {EWavForm::kRiff, EWavForm::kRf64, EWavForm::kBw64}) {
    const char* tag = FormTag(f);
    if (std::memcmp(h.Bytes() + SWavHeader::kRiffTag, tag, 4) == 0) {
      *form = f;
      return true;
    }
  }
  return false;
}

// fmt chunk of 16 bytes at byte 12 and data chunk at byte 36.
bool IsCanonicalLayout(const SWavHeader& h) {
  return h.HasTag(SWavHeader::kFmtTag, "fmt ") && h.FmtSize() == 16 && h.HasTag(SWavHeader::kDataTag, "data");
}

APIRET WriteTargetHeader(HFILE handle, void* header) {
  return static_cast<const CTargetHeader*>(header)->Write(handle);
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

CWave::CWave(const char* name, const CTargetHeader& header, ULONG mode, ULONG flags) {
  Open(name, header, mode, flags);
}

CWave::~CWave() { Close(); }

const char* CWave::Name() const {
  const char* text = m_name.Text();
  return text != nullptr ? text : "";
}

void CWave::Begin(const char* name) {
  // Copied first where the name is this object's own.
  if (name != nullptr && name == m_name.Text()) {
    const CString newName(name);
    Close();
    m_name = newName;
  } else {
    Close();
    m_name = name;
  }
  m_written = 0;
  m_writeFailed = false;
  m_dataOffset = kHeaderSize;
  m_dataSize = 0;
  m_fileEnd = 0;
  m_form = EWavForm::kRiff;
  m_sizes = SSizeFields{};
  m_chunks.clear();
}

void CWave::Finish() {
  const ULONG blockAlign = m_header.BlockAlign();
  m_sampleCount = blockAlign != 0 ? m_dataSize / blockAlign : 0;
  m_position = m_dataOffset;
  m_sampleIndex = 0;
}

void CWave::Open(const char* name, const SWavHeader* format, ULONG mode, ULONG flags) {
  CTrapFrame tf("CWave::Open");
  Begin(name);
  const ULONG modeWord = OpenModeWord(flags);
  if (format == nullptr)
    OpenSource(modeWord);
  else
    OpenTarget(CTargetHeader(*format, EWavForm::kRiff), mode, modeWord);
  Finish();
}

void CWave::Open(const char* name, const CTargetHeader& header, ULONG mode, ULONG flags) {
  CTrapFrame tf("CWave::Open");
  Begin(name);
  OpenTarget(header, mode, OpenModeWord(flags));
  Finish();
}

ULONG CWave::OpenFile(ULONG openAction, ULONG modeWord) {
  HFILE handle = 0;
  ULONG action = 0;
  const APIRET rc = DosOpen(Name(), &handle, &action, 0, 0, openAction, modeWord, nullptr);
  if (rc != NO_ERROR)
    throw CString("can not open file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc), Reason(rc));
  m_handle = handle;
  return action;
}

void CWave::ReadLayout(bool forTarget) {
  const HFILE handle = m_handle;
  SWavHeader image;
  ULONG got = 0;
  APIRET rc = DosRead(handle, image.Bytes(), kHeaderSize, &got);
  if (rc != NO_ERROR && forTarget)
    throw CString("couldn not read header of file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc),
                  Reason(rc));
  if (rc != NO_ERROR || got != kHeaderSize) throw CString("file %s has no valid WAV header", Name());
  EWavForm form = EWavForm::kRiff;
  if (!FormOf(image, &form)) throw CString("file %s is not a WAV file", Name());

  // A source that cannot tell its length (a pipe) is read as the canonical form
  // with the size its header states.
  std::uint64_t fileEnd = 0;
  rc = DosSetFilePtr(handle, 0, FILE_END, &fileEnd);
  if (rc != NO_ERROR && forTarget)
    throw CString("couldn set file pointer to end of file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc),
                  Reason(rc));
  const bool lengthKnown = rc == NO_ERROR;
  const bool canonical = form == EWavForm::kRiff && IsCanonicalLayout(image);
  SWavLayout layout;
  const EChunkWalk walk = lengthKnown ? WalkWavChunks(handle, fileEnd, form, layout) : EChunkWalk::kNotFound;
  if (canonical) {
    // The 44 bytes are the header; the walk adds the chunks behind the data.
    m_dataOffset = kHeaderSize;
    m_dataSize = image.DataSize();
  } else {
    // Another layout: the format fields and the sample data come from the chunks,
    // the image becomes the canonical form of them. The extensible form becomes
    // the plain tag of its sub-format; its other fields (valid bits, channel
    // mask) are not kept.
    if (walk == EChunkWalk::kNoDs64) throw CString("file %s has no valid ds64 chunk", Name());
    if (walk != EChunkWalk::kFound) throw CString("file %s has no valid WAV header", Name());
    image.SetTag(SWavHeader::kRiffTag, "RIFF");
    image.SetTag(SWavHeader::kFmtTag, "fmt ");
    image.Set32(SWavHeader::kFmtSize, 16);
    std::memcpy(image.Bytes() + SWavHeader::kFormatTag, layout.fmt, sizeof layout.fmt);
    image.Set16(SWavHeader::kFormatTag, EffectiveFormatTag(layout));
    image.SetTag(SWavHeader::kDataTag, "data");
    image.SetDataSize(static_cast<ULONG>(std::min<std::uint64_t>(layout.dataSize, 0xFFFFFFFFu)));
    m_dataOffset = layout.dataOffset;
    m_dataSize = layout.dataSize;
  }
  if (walk == EChunkWalk::kFound) m_chunks = layout.chunks;
  m_header = image;
  m_form = form;
  m_fileEnd = fileEnd;

  const USHORT tag = m_header.FormatTag();
  if (tag != kFormatPcm && SampleFormatOf(m_header) == ESampleFormat::kNone)
    throw CString("sorry, no PCM in file %s (format tag 0x%04X)", Name(), static_cast<unsigned>(tag));
  if (SampleFormatOf(m_header) == ESampleFormat::kNone)
    throw CString("sorry, neither 16 nor 8 bit in file %s (%u bits)", Name(),
                  static_cast<unsigned>(m_header.BitsPerSample()));
  if (!HasValidFrameLayout(m_header)) throw CString("file %s has no valid WAV header", Name());

  const bool streamed = walk == EChunkWalk::kFound ? layout.streamed : image.DataSize() == kSizeInDs64;
  if (streamed) {
    // Written to a pipe, the sizes could not be filled in: the data runs to the
    // end of the file, in whole frames, and in a RIFF file as far as its data
    // size can describe.
    if (!lengthKnown) throw CString("file %s has no valid WAV header", Name());
    std::uint64_t available = fileEnd > m_dataOffset ? fileEnd - m_dataOffset : 0;
    if (form == EWavForm::kRiff) available = std::min<std::uint64_t>(available, kSizeInDs64 - 1);
    m_dataSize = available - available % m_header.BlockAlign();
    m_header.SetDataSize(static_cast<ULONG>(std::min<std::uint64_t>(m_dataSize, 0xFFFFFFFFu)));
  }
  if (forTarget && layout.chunkAfterData)
    throw CString("can not append to file %s: it holds more than sample data", Name());
  // Where a target to append to keeps its sizes.
  m_sizes.form = form;
  m_sizes.canonical = canonical;
  m_sizes.dataOffset = m_dataOffset;
  m_sizes.dataSizeAt = m_dataOffset - 4;
  m_sizes.ds64Body = HasDs64(form) ? layout.ds64Body : 0;
  m_sizes.mark32 = HasDs64(form) && !(image.RiffSize() == kSizeInDs64 && layout.dataSizeField == kSizeInDs64);
  m_sizes.factAt = 0;
  for (const SChunk& c : m_chunks)
    if (c.Is("fact") && c.size >= 4 && c.Body() < m_dataOffset) m_sizes.factAt = c.Body();
}

void CWave::OpenSource(ULONG modeWord) {
  OpenFile(OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, modeWord);
  const CCloseOnThrow closeOnThrow(*this);
  ReadLayout(false);
}

// Opens an existing target by its name, or creates a new one that appears with
// its header (so that no moment shows it empty): the action the system took.
// Tries again when the file vanishes or appears between the test and the open.
ULONG CWave::OpenOrCreateTarget(const CTargetHeader& header, ULONG mode, ULONG modeWord) {
  for (int attempt = 0;; ++attempt) {
    if (mode != kCreate && TgIfPath(Name()) == 1) {
      HFILE handle = 0;
      ULONG action = 0;
      const APIRET rc = DosOpen(Name(), &handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                                modeWord, nullptr);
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
    const APIRET rc = PlatformCreateWithContent(Name(), &handle, modeWord, WriteTargetHeader,
                                                const_cast<CTargetHeader*>(&header), &headerFailed);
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

void CWave::OpenTarget(const CTargetHeader& header, ULONG mode, ULONG modeWord) {
  if (mode == kCreate && TgIfPath(Name()) == 1) throw CString("File %s already exists", Name());
  // A new or replaced target starts with the given header and no data.
  m_header = header.Image();
  m_form = header.Form();
  m_sizes = header.Fields();
  m_dataOffset = header.Length();
  m_end = m_dataOffset;
  const ULONG action = OpenOrCreateTarget(header, mode, modeWord | OPEN_SHARE_DENYREAD | OPEN_ACCESS_READWRITE);
  const CCloseOnThrow closeOnThrow(*this);
  const HFILE handle = m_handle;
  if (action == FILE_CREATED) return;  // it has its header already

  APIRET rc = NO_ERROR;
  if (mode == kOverwrite) {
    // The new header goes over the old start before the file is cut to it, so
    // that the file is never without one.
    rc = header.Write(handle);
    if (rc == NO_ERROR) rc = DosSetFileSize(handle, m_dataOffset);
    if (rc != NO_ERROR)
      throw CString("WriteError on file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc), Reason(rc));
    return;
  }

  // Appended to: the target keeps its own header and chunks and grows at its end.
  ReadLayout(true);
  std::uint64_t fileEnd = m_fileEnd;
  // Data that ends in a part of a frame (a run that was killed while it wrote)
  // loses that part first, or every appended frame would be shifted; the close
  // would cut it anyway.
  const std::uint64_t partFrame = fileEnd > m_dataOffset ? (fileEnd - m_dataOffset) % m_header.BlockAlign() : 0;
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
      std::uint64_t e = end;
      std::uint64_t old = m_dataSize;
      if (m_sizes.canonical) {
        // The canonical header: its sizes describe everything behind byte 44, and
        // the whole image is written back.
        e = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : end;
        old = m_header.DataSize();
        m_header.SetDataSize(static_cast<ULONG>(e >= kHeaderSize ? e - kHeaderSize : 0));
        m_header.SetRiffSize(static_cast<ULONG>(e >= 8 ? e - 8 : 0));
        // At the file start, in one positioned write.
        rc = PlatformWriteAt(m_handle, 0, m_header.Bytes(), kHeaderSize, nullptr);
      } else {
        // Sizes where the header keeps them: the data size first, the RIFF size
        // (or ds64) after it.
        rc = WriteSizeFields(m_handle, m_sizes, m_header, end, blockAlign);
      }
      if (rc != NO_ERROR) {
        const std::uint64_t promised = old + m_dataOffset;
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
            .AddSigned(static_cast<long>(e - promised))
            .Add(" ")
            .AddUnsigned(m_dataOffset)
            .Add("\n")
            .Write();
        reportedErrors.fetch_add(1);
      }
    }
  }
  DosClose(m_handle);
  m_handle = 0;
}

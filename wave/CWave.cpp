// CWave: construction and the opening of sources and targets.
#include "wave/CWave.h"

#include <cstdio>
#include <exception>

#include "lib/IfPath/TgIfPath.h"
#include "lib/Trap/CTrapFrame.h"
#include "wave/WaveReason.h"

namespace {

constexpr ULONG kHeaderSize = SWavHeader::kSize;

// The open mode word of a source; a target adds read-write access and deny-read.
ULONG OpenModeWord(ULONG flags) {
  ULONG word = OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY;
  if (flags & CWave::kNoCache) word |= OPEN_FLAGS_NO_CACHE;
  return word;
}

APIRET WriteTargetHeader(HFILE handle, void* header) {
  return static_cast<const CTargetHeader*>(header)->Write(handle);
}

}  // namespace

void ThrowOpenError(const char* name, APIRET rc) {
  throw CString("can not open file %s, rc = %lu (%s)", name, static_cast<unsigned long>(rc), FileReason(rc));
}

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

CWave::CWave(const SOpenSource& source) { Open(source); }

CWave::CWave(const SOpenTarget& target) { Open(target); }

CWave::CWave(const SOpenOutputStream& output) { Open(output); }

void CWave::Open(const SOpenSource& source) { OpenAs(source.name, nullptr, ETargetMode::kCreate, source.flags); }

void CWave::Open(const SOpenTarget& target) { OpenAs(target.name, &target.header, target.mode, target.flags); }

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
  m_statedData = 0;
  m_trailing = 0;
  m_fileEnd = 0;
  m_form = EWavForm::kRiff;
  m_sizes = SSizeFields{};
  m_format = SFormatChunk{};
  m_chunks.clear();
  m_stream = SStreamState{};
  m_output = SOutputStream{};
}

void CWave::Finish() {
  const ULONG blockAlign = m_header.BlockAlign();
  m_sampleCount = blockAlign != 0 ? m_dataSize / blockAlign : 0;
  m_position = m_dataOffset;
  m_sampleIndex = 0;
}

void CWave::OpenAs(const char* name, const CTargetHeader* header, ETargetMode mode, ULONG flags) {
  CTrapFrame tf("CWave::Open");
  Begin(name);
  const ULONG modeWord = OpenModeWord(flags);
  if (header == nullptr)
    OpenSource(modeWord);
  else
    OpenTarget(*header, mode, modeWord);
  Finish();
  if (header == nullptr && (flags & kQuiet) == 0) SayReadPast4GiB();
}

void CWave::SayReadPast4GiB() const {
  // A stream is not read past what its header says: it has no end yet.
  if (!ReadPast4GiB() || IsStream()) return;
  std::printf("file %s says %lu bytes of sample data and holds %lu", Name(), static_cast<unsigned long>(m_statedData),
              static_cast<unsigned long>(m_dataSize));
  if (m_trailing != 0) std::printf(" and %lu bytes more", static_cast<unsigned long>(m_trailing));
  std::printf(": read as a RIFF file past 4 GiB\n");
  std::fflush(stdout);
}

void CWave::OpenSource(ULONG modeWord) {
  HFILE handle = 0;
  if (!IsStandardStreamWord(Name())) {
    ULONG action = 0;
    const APIRET rc = DosOpen(Name(), &handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                              modeWord, nullptr);
    if (rc != NO_ERROR) ThrowOpenError(Name(), rc);
    if (!PlatformIsStream(handle)) {
      m_handle = handle;
      const CCloseOnThrow closeOnThrow(*this);
      ReadLayout(false);
      return;
    }
  }
  // Standard input, a FIFO, a device: read forward only.
  m_stream.handle = handle;
  const CCloseOnThrow closeOnThrow(*this);
  ReadStream();
}

// Opens an existing target by its name, or creates a new one that appears with
// its header (so that no moment shows it empty): the action the system took.
// Tries again when the file vanishes or appears between the test and the open.
ULONG CWave::OpenOrCreateTarget(const CTargetHeader& header, ETargetMode mode, ULONG modeWord) {
  for (int attempt = 0;; ++attempt) {
    if (mode != ETargetMode::kCreate && TgIfPath(Name()) == 1) {
      HFILE handle = 0;
      ULONG action = 0;
      const APIRET rc = DosOpen(Name(), &handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                                modeWord, nullptr);
      if (rc == NO_ERROR) {
        m_handle = handle;
        return FILE_EXISTED;
      }
      if (rc != ERROR_OPEN_FAILED || TgIfPath(Name()) == 1 || attempt >= 3) ThrowOpenError(Name(), rc);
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
      throw CString("WriteError on file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc), FileReason(rc));
    if (rc == ERROR_OPEN_FAILED && mode != ETargetMode::kCreate && TgIfPath(Name()) == 1 && attempt < 3) continue;
    ThrowOpenError(Name(), rc);
  }
}

void CWave::OpenTarget(const CTargetHeader& header, ETargetMode mode, ULONG modeWord) {
  if (mode == ETargetMode::kCreate && TgIfPath(Name()) == 1) throw CString("File %s already exists", Name());
  // A new or replaced target starts with the given header and no data.
  m_header = header.Image();
  m_format = header.Format();
  m_form = header.Form();
  m_sizes = SizeFieldsOf(header);
  m_dataOffset = header.Length();
  m_end = m_dataOffset;
  const ULONG action = OpenOrCreateTarget(header, mode, modeWord | OPEN_SHARE_DENYREAD | OPEN_ACCESS_READWRITE);
  const CCloseOnThrow closeOnThrow(*this);
  if (action == FILE_CREATED) return;  // it has its header already

  if (mode == ETargetMode::kOverwrite) {
    // The new header goes over the old start, so that the file reads as a WAV
    // file at every moment and stays the same file (its links, owner, mode and
    // lock).
    const APIRET rc = header.WriteOver(m_handle);
    if (rc != NO_ERROR)
      throw CString("WriteError on file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc), FileReason(rc));
    return;
  }
  // Appended to: the target keeps its own header and chunks and grows at its end.
  ReadLayout(true);
  PrepareAppend();
}

void CWave::PrepareAppend() {
  // Data that ends in a part of a frame (a run that was killed while it wrote)
  // loses that part first, or every appended frame would be shifted; the close
  // would cut it anyway.
  std::uint64_t fileEnd = m_fileEnd;
  const std::uint64_t partFrame = fileEnd > m_dataOffset ? (fileEnd - m_dataOffset) % m_header.BlockAlign() : 0;
  APIRET rc = NO_ERROR;
  if (partFrame != 0) rc = DosSetFileSize(m_handle, fileEnd - partFrame);
  if (rc == NO_ERROR) rc = DosSetFilePtr(m_handle, 0, FILE_END, &fileEnd);
  if (rc != NO_ERROR)
    throw CString("couldn set file pointer to end of file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc),
                  FileReason(rc));
  m_end = fileEnd;
}

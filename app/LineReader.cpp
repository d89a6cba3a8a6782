/*
 * Cuts a byte stream, a file or standard input, into numbered lines. Next scans the buffer from
 * m_at for a line feed and calls Fill when the buffer is used up, so one line may be gathered from
 * several reads. A read of zero bytes sets m_ended, which Next sees on its next turn.
 */
#include "app/LineReader.h"

#include <algorithm>

#include "lib/Mem/CString.h"
#include "platform/reason.h"
#include "wave/StreamSource.h"

namespace {

constexpr std::size_t kBufferSize = 65536;
// A line's bytes before its carriage return: so much and a CR is read at most.
constexpr std::size_t kMaxRead = kMaxLineBytes + 1;

}  // namespace

CLineReader::CLineReader(const char* name) : m_name(InputName(name)) {
  ULONG action = 0;
  const APIRET rc = IsStandardStreamWord(name)
                        ? PlatformTakeStandardStream(0, false, &m_handle)
                        : DosOpen(name, &m_handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                                  OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, nullptr);
  if (rc != NO_ERROR) {
    m_handle = 0;
    throw CString("can not open file %s, rc = %lu (%s)", m_name, static_cast<unsigned long>(rc),
                  PlatformErrorReason(rc, PlatformFileErrorNumber()));
  }
}

CLineReader::~CLineReader() {
  if (m_handle != 0) DosClose(m_handle);
}

bool CLineReader::Next(std::string& line) {
  line.clear();
  // The line may go on in the next part of the file: up to a line feed or to the
  // end of the file, whichever comes first.
  for (;;) {
    if (m_at == m_buffer.size()) {
      if (m_ended) {
        // With nothing gathered, the input was empty or ended in a line feed; otherwise the bytes
        // are a last line without one.
        if (line.empty()) return false;
        break;
      }
      Fill();
      continue;
    }
    const std::size_t feed = m_buffer.find('\n', m_at);
    const std::size_t end = feed == std::string::npos ? m_buffer.size() : feed;
    // Copies at most one byte past kMaxRead, 65538 in all, so input without line feeds is refused
    // before it fills memory.
    line.append(m_buffer, m_at, std::min(end - m_at, kMaxRead + 1 - line.size()));
    if (line.size() > kMaxRead) TooLong();
    m_at = end;
    if (feed != std::string::npos) {
      ++m_at;
      break;
    }
  }
  ++m_number;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (m_number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
  // A line of 65537 bytes gets this far, as its last may be a carriage return; if nothing was
  // dropped, it is refused here.
  if (line.size() > kMaxLineBytes) {
    // TooLong adds one to the count, which already includes this line.
    --m_number;
    TooLong();
  }
  return true;
}

void CLineReader::TooLong() const {
  throw CString("%s:%lu: line longer than %lu bytes", m_name, static_cast<unsigned long>(m_number + 1),
                static_cast<unsigned long>(kMaxLineBytes));
}

void CLineReader::Fill() {
  m_buffer.resize(kBufferSize);
  ULONG got = 0;
  const APIRET rc = DosRead(m_handle, m_buffer.data(), static_cast<ULONG>(m_buffer.size()), &got);
  if (rc != NO_ERROR)
    throw CString("ReadError %lu (%s) on file %s", static_cast<unsigned long>(rc),
                  PlatformErrorReason(rc, PlatformFileErrorNumber()), m_name);
  m_buffer.resize(got);
  m_at = 0;
  if (got == 0) m_ended = true;
}

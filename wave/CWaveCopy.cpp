// CWave: the copy of a range of frames to the end of the target, and the write.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "lib/GetTime/TgGetTime.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/reason.h"
#include "wave/CWave.h"
#include "wave/CopyRun.h"
#include "wave/ErrorReport.h"
#include "wave/FormatTime.h"

// Start and count are frames; the result is count cut to what lies behind start. Of 1000 frames,
// start 900 with count 200 gives 100. A start whose byte is not below m_dataSize throws.
std::uint64_t CWave::CutCount(std::uint64_t start, std::uint64_t count) const {
  // Computed without overflow: a start at or past the end of the data is refused.
  if (static_cast<unsigned __int128>(start) * m_header.BlockAlign() >= m_dataSize) throw CString("start out of range");
  // The subtraction needs start to be no larger than m_sampleCount, so it must stay behind the
  // check above.
  if (m_sampleCount < count || count > m_sampleCount - start) count = m_sampleCount - start;
  return count;
}

// The header's frame count, lowered to the whole frames the file really holds: 1000 declared
// frames of 4 bytes with 2002 bytes behind m_dataOffset give 500. A block size of 0 gives 0.
std::uint64_t CWave::FramesHeld() const {
  if (IsStream()) return m_sampleCount;
  const ULONG blockAlign = m_header.BlockAlign();
  const std::uint64_t held = m_fileEnd > m_dataOffset ? m_fileEnd - m_dataOffset : 0;
  return std::min(m_sampleCount, blockAlign != 0 ? held / blockAlign : 0);
}

// Offset and total are bytes, and offset counts from the start of the file, so callers add
// m_dataOffset first.
void CWave::CopyBytes(CWave& target, std::uint64_t offset, std::uint64_t total, const SCopySettings& settings,
                      SCopyProgress& progress, SCopyBuffers* buffers, std::uint64_t beyond) {
  // A stream is read forward only: the bytes before the range are dropped.
  if (IsStream())
    DropStreamTo(offset);
  else
    DosSetFilePtr(m_handle, static_cast<std::int64_t>(offset), FILE_BEGIN, nullptr);
  CCopyRun run(*this, target, offset, total, settings, progress, buffers);
  run.beyond = beyond;
  if (settings.async)
    CopyAsync(run);
  else
    run.RunSync();
  // A stream cannot be moved back, so the place where reading stopped is kept for the next copy.
  if (IsStream()) m_stream.next = run.ReadCursor();
}

void CWave::Copy(CWave& target, std::uint64_t start, std::uint64_t count, const SCopySettings& settings) {
  CTrapFrame tf("CWave::Copy");
  // After a failed write the target's end is unknown ground: no further source.
  if (target.m_writeFailed) return;

  // The uncut count is still needed below, to tell a read to the end and to work out beyond.
  const std::uint64_t asked = count;
  count = CutCount(start, count);
  const std::uint64_t beyond = BeyondDeclared(asked, count);
  const ULONG blockAlign = m_header.BlockAlign();
  // Relative to the data: frame 1000 of 4-byte frames is byte 4000, and with data at byte 44 the
  // copy starts at 4044.
  const std::uint64_t startByte = start * blockAlign;
  const std::uint64_t total = count * blockAlign;
  // An endless stream read to its end: the count is not known.
  const bool toTheEnd = !LengthKnown() && asked == kNotGiven;

  SCopyProgress progress{total, 0, 0.0, TgGetTime(0), !toTheEnd};
  if (settings.quiet) return CopyBytes(target, startByte + m_dataOffset, total, settings, progress, nullptr, beyond);
  const ULONG rate = m_header.SamplesPerSec();
  char timeText[32];
  const double startTime = static_cast<double>(start) / rate;
  FormatTime(timeText, startTime);
  std::printf("copying file %s at sample %lu, time index %.3f seconds (%s), byte %lu\n", Name(),
              static_cast<unsigned long>(start), startTime, timeText, static_cast<unsigned long>(startByte));
  const double duration = static_cast<double>(count) / rate;
  FormatTime(timeText, duration);
  if (toTheEnd)
    std::printf("samples up to the end of %s\n", Name());
  else
    std::printf("%lu samples, duration %.3f seconds (%s), %lu bytes\n", static_cast<unsigned long>(count), duration,
                timeText, static_cast<unsigned long>(total));
  std::fflush(stdout);

  CopyBytes(target, startByte + m_dataOffset, total, settings, progress, nullptr, beyond);
  std::printf("\nused time: %lu seconds\n", static_cast<unsigned long>(TgGetTime(progress.t0) / 1000));
  std::fflush(stdout);
}

// Prints nothing itself; progress and buffers belong to the caller, so they can carry over from
// one part to the next.
void CWave::CopyPart(CWave& target, std::uint64_t start, std::uint64_t count, const SCopySettings& settings,
                     SCopyProgress& progress, SCopyBuffers* buffers) {
  CTrapFrame tf("CWave::CopyPart");
  if (target.m_writeFailed) return;
  const std::uint64_t asked = count;
  count = CutCount(start, count);
  const ULONG blockAlign = m_header.BlockAlign();
  CopyBytes(target, start * blockAlign + m_dataOffset, count * blockAlign, settings, progress, buffers,
            BeyondDeclared(asked, count));
}

// On failure the part frame is cut before the sizes are written, because WriteFileSizes takes them
// from m_end. The caller gets the result of the data write alone.
APIRET CWave::Write(const void* data, ULONG n) {
  CTrapFrame tf("CWave::Write");
  if (m_output.active) return WriteToStream(data, n);
  int why = 0;
  const APIRET rc = PutAtEnd(data, n, &why);
  if (rc != NO_ERROR) {
    m_writeFailed = true;
    CutToWholeFrames();
  }
  WriteFileSizes();
  if (rc != NO_ERROR) SayWriteError(rc, why);
  return rc;
}

APIRET CWave::PutAtEnd(const void* data, ULONG n, int* why) {
  // Set before the write, since CloseFile corrects the sizes only when it is not 0 and an
  // interrupt may close the file during DosWrite.
  m_written = 1;
  ULONG put = 0;
  const APIRET rc = DosWrite(m_handle, data, n, &put);
  *why = rc != NO_ERROR ? PlatformFileErrorNumber() : 0;
  // Counted after an error too, as a failed write may have put some of the bytes.
  m_position += put;
  m_end += put;
  return rc;
}

void CWave::SayWriteError(APIRET rc, int why) const {
  ReportError("\nWriteError %lu (%s), %lu Bytes written\n%s", static_cast<unsigned long>(rc),
              PlatformErrorReason(rc, why), static_cast<unsigned long>(m_end),
              rc == ERROR_DISK_FULL ? "Disk Full\n" : "");
}

// With data at byte 44, 4-byte frames and m_end 1050, the 1006 data bytes leave 2 over and the
// file is cut to 1048. The members change only when both calls succeed.
void CWave::CutToWholeFrames() {
  const ULONG blockAlign = m_header.BlockAlign();
  if (blockAlign == 0 || m_end <= m_dataOffset) return;
  const ULONG partFrame = static_cast<ULONG>((m_end - m_dataOffset) % blockAlign);
  if (partFrame == 0) return;
  const std::uint64_t wholeEnd = m_end - partFrame;
  if (DosSetFileSize(m_handle, wholeEnd) != NO_ERROR ||
      DosSetFilePtr(m_handle, static_cast<std::int64_t>(wholeEnd), FILE_BEGIN, nullptr) != NO_ERROR)
    return;  // the close tries again
  m_end = wholeEnd;
  m_position -= std::min<std::uint64_t>(partFrame, m_position - m_dataOffset);
}

void CWave::WriteFileSizes() {
  // A failure is left to the close, which writes the sizes again and reports.
  WriteSizeFields(m_handle, m_sizes, m_header, m_end, m_header.BlockAlign());
}

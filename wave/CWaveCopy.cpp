// CWave: the copy of a range of frames to the end of the target, and the write.
#include <cstdint>
#include <cstdio>

#include "lib/Trap/CTrapFrame.h"
#include "wave/CWave.h"
#include "wave/CopyRun.h"
#include "wave/Settings.h"

void CWave::Copy(CWave& target, ULONG start, ULONG count) {
  CTrapFrame tf("CWave::Copy");
  // After a failed write the target's end is unknown ground: no further source.
  if (target.m_writeFailed) return;

  if (m_sampleCount < count || count + start > m_sampleCount) count = m_sampleCount - start;
  const ULONG blockAlign = m_header.BlockAlign();
  const std::uint64_t startByte = static_cast<std::uint64_t>(start) * blockAlign;
  if (startByte >= m_header.DataSize()) throw CString("start out of range");
  const std::uint64_t offset = startByte + m_dataOffset;
  const ULONG total = static_cast<ULONG>(static_cast<std::uint64_t>(count) * blockAlign);

  const ULONG rate = m_header.SamplesPerSec();
  char timeText[32];
  const double startTime = static_cast<double>(start) / rate;
  FormatTime(timeText, startTime);
  std::printf("copying file %s at sample %lu, time index %.3f seconds (%s), byte %lu\n", Name(),
              static_cast<unsigned long>(start), startTime, timeText, static_cast<unsigned long>(startByte));
  const double duration = static_cast<double>(count) / rate;
  FormatTime(timeText, duration);
  std::printf("%lu samples, duration %.3f seconds (%s), %lu bytes\n", static_cast<unsigned long>(count), duration,
              timeText, static_cast<unsigned long>(total));
  std::fflush(stdout);

  DosSetFilePtr(m_handle, static_cast<std::int64_t>(offset), FILE_BEGIN, nullptr);
  CCopyRun run(*this, target, total);
  if (asyncCopy != 0)
    CopyAsync(run);
  else
    run.RunSync();
  run.SayUsedTime();
}

APIRET CWave::Write(const void* data, ULONG n) {
  CTrapFrame tf("CWave::Write");
  m_written = 1;
  ULONG put = 0;
  const APIRET rc = DosWrite(m_handle, data, n, &put);
  m_position += put;
  if (rc != NO_ERROR) {
    m_writeFailed = true;
    std::printf("\nWriteError %lu, %lu Bytes written\n", static_cast<unsigned long>(rc),
                static_cast<unsigned long>(m_position));
    if (rc == ERROR_DISK_FULL) std::printf("Disk Full\n");
    std::fflush(stdout);
    reportedErrors.fetch_add(1);
  }
  return rc;
}

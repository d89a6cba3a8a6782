/*
 * Carries one range from source to target through two read buffers. Take decides how many bytes of
 * a filled buffer count and lowers remaining, GoOnPastDeclaredEnd may raise it again, and Put
 * writes the bytes, so each pass calls them in that order. RunSync drives these steps on one
 * thread, while CopyAsync drives them with a reader that shares remaining through the hand-over.
 */
#include "wave/CopyRun.h"

#include <algorithm>
#include <cstdio>

#include "lib/GetTime/TgGetTime.h"
#include "platform/reason.h"
#include "wave/CWave.h"
#include "wave/ErrorReport.h"
#include "wave/StreamSource.h"

CCopyRun::CCopyRun(CWave& sourceWave, CWave& targetWave, std::uint64_t offset, std::uint64_t totalBytes,
                   const SCopySettings& settings, SCopyProgress& jobProgress, SCopyBuffers* shared)
    : source(sourceWave),
      target(targetWave),
      sourceHandle(sourceWave.ReadHandle()),
      total(totalBytes),
      progress(jobProgress),
      set(shared != nullptr ? *shared : m_own.emplace(settings.bufferSize)),
      buffers(set.buffers),
      remaining(set.handOver.remaining),
      m_blockAlign(sourceWave.Header().BlockAlign() != 0 ? sourceWave.Header().BlockAlign() : 1),
      m_quiet(settings.quiet) {
  // Shared buffers may still hold the previous copy's hand-over values, so both are set afresh for
  // this range.
  remaining = totalBytes;
  set.handOver.next = 0;
  // Known here; the buffers carry it on from read to read.
  m_readCursor = offset;
  for (CRead& buffer : buffers) {
    buffer.FollowCursor(&m_readCursor);
    buffer.TakeAheadFrom(sourceWave.ReadAhead());
    buffer.FitFrames(m_blockAlign);
  }
}

bool CCopyRun::Take(CRead& buffer, ULONG& n) {
  // Rounds down to whole frames: 1002 bytes filled with 4-byte frames give n = 1000.
  n = buffer.filled - buffer.filled % m_blockAlign;
  if (n == 0) {
    if (buffer.readError != NO_ERROR)
      ReportError("\nReadError %lu (%s) on file %s\n", static_cast<unsigned long>(buffer.readError),
                  PlatformErrorReason(buffer.readError, buffer.readErrorNumber), source.Name());
    else if (source.LengthKnown() || target.PromisesLength())
      ReportError("\nfile %s ends early: %lu of %lu bytes copied\n", source.Name(), static_cast<unsigned long>(copied),
                  static_cast<unsigned long>(total));
    return false;
  }
  remaining -= n;
  const std::uint64_t targetEnd = target.End();
  if (!target.Holds(targetEnd + n)) {
    // A RIFF header's 32-bit sizes cannot describe a longer file: only whole
    // frames that still fit.
    const std::uint64_t room = targetEnd < kMaxRiffFileBytes ? kMaxRiffFileBytes - targetEnd : 0;
    // With 10 bytes of room and 4-byte frames, 8 are written. The flag set next lets Put write
    // this last piece before it reports the limit and ends the loop.
    n = static_cast<ULONG>(std::min<std::uint64_t>(n, room - room % m_blockAlign));
    m_limitReached = true;
    if (n == 0) {
      SayLimitReached();
      return false;
    }
  }
  // Counted before the write, so the line Put prints already includes these bytes.
  copied += n;
  progress.copied += n;
  return true;
}

bool CCopyRun::Put(CRead& buffer, ULONG n) {
  if (target.ToStream()) target.FadeOnTheWay(buffer.Bytes(), n);
  if (target.Write(buffer.Bytes(), n) != NO_ERROR) return false;
  if (!m_quiet) ShowProgress();
  if (m_limitReached) {
    SayLimitReached();
    return false;
  }
  return true;
}

void CCopyRun::GoOnPastDeclaredEnd() {
  // A header already sent with the length stays true: the copy ends there.
  if (remaining != 0 || beyond == 0 || target.PromisesLength() || !source.GoesOnPastDeclaredEnd()) return;
  const bool toTheEnd = beyond == kNotGiven;
  const std::uint64_t more = toTheEnd ? EndlessDataSize(m_blockAlign) : beyond;
  // Cleared so that the range is extended only once.
  beyond = 0;
  remaining = more;
  total += more;
  progress.total += more;
  if (toTheEnd) progress.known = false;
}

void CCopyRun::ShowProgress() {
  double seconds = TgGetTime(progress.t0) / 1000.0;
  // Keeps the rate from being divided by zero when no time has passed yet.
  if (seconds == 0.0) seconds = 1.0;
  const double copiedBytes = static_cast<double>(progress.copied);
  // Averages the overall mean with the previous rate: 3,000,000 bytes in 2 seconds after a rate of
  // 1,000,000 shows 1,250,000.
  progress.rate = progress.rate == 0.0 ? copiedBytes / seconds : (copiedBytes / seconds + progress.rate) / 2.0;
  if (progress.known) {
    const double percent = 100.0 * copiedBytes / progress.total;
    const double left = (progress.total - progress.copied) / progress.rate;
    std::printf("\r%.02f %%   %.f Byte/s   still %.f seconds ", percent, progress.rate, left);
  } else {
    std::printf("\r%lu Bytes   %.f Byte/s ", static_cast<unsigned long>(progress.copied), progress.rate);
  }
  std::fflush(stdout);
}

void CCopyRun::RunSync() {
  CRead& buffer = buffers[0];
  buffer.Read(sourceHandle, remaining);
  while (remaining != 0) {
    ULONG n = 0;
    if (!Take(buffer, n)) break;
    // Has to come before the loop tests remaining, or a stream that goes on would stop at its
    // declared end.
    GoOnPastDeclaredEnd();
    if (!Put(buffer, n)) break;
    buffer.Read(sourceHandle, remaining);
  }
}

void CCopyRun::SayLimitReached() const { ReportError("\nfile %s would exceed 4 GiB\n", target.Name()); }

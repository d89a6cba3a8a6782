// CCopyRun: the state of the copy of one range and the steps its loop is made of,
// shared by the one-thread loop and the loop with the reader thread: taking a
// filled buffer (with the reports of a failed read or an early end and the 4 GiB
// limit of a RIFF target) and writing it with the progress line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/file.h"
#include "platform/types.h"
#include "wave/CRead.h"
#include "wave/CopySettings.h"
#include "wave/ReadThread.h"

class CWave;

// What the progress line shows, over one copy or over a whole cut list: bytes of
// the job and copied so far, the smoothed throughput and the start time. A job
// read to the end of a stream has no known total: its line shows the bytes.
struct SCopyProgress {
  std::uint64_t total = 0;
  std::uint64_t copied = 0;
  double rate = 0.0;
  ULONG t0 = 0;
  bool known = true;  // total is the job's length
};

// The two read buffers of a copy, of bufferSize bytes each, what the copy tells
// a reader thread and, once an asynchronous copy needs one, the reader thread
// itself. A list of copies keeps one set for all, so that its memory is taken
// and touched once and one reader thread serves every copy from its source.
struct SCopyBuffers {
  explicit SCopyBuffers(ULONG bufferSize) : buffers{CRead(bufferSize), CRead(bufferSize)} {}
  CRead buffers[2];
  SHandOver handOver;
  std::unique_ptr<CServingReader> reader;  // last, so it is ended first
};

class CCopyRun {
public:
  // total: bytes of the range from offset, where the source's file pointer
  // already stands. progress: the job the progress line counts (this copy, or a
  // list of them).
  // settings: the buffers' size and whether the progress line is shown.
  // shared: the buffers to use (null: the run's own).
  CCopyRun(CWave& source, CWave& target, std::uint64_t offset, std::uint64_t total, const SCopySettings& settings,
           SCopyProgress& progress, SCopyBuffers* shared = nullptr);

  // Takes the whole frames the buffer holds: n = how many bytes to write (a part
  // of a frame at the source's real end stays out of the target). False when the
  // loop must end: no whole frame came (a read error or the source ended early,
  // both reported; the end of an endless stream is no early end unless the
  // target's header promised the bytes) or the target would pass 4 GiB before
  // any of them fit.
  bool Take(CRead& buffer, ULONG& n);
  // With remaining 0 at a stream's declared end while the range asks for more
  // (beyond): when the stream goes on with sample data, remaining becomes what
  // the range asks for past it; not into a target whose header states its
  // length already. Called after Take, before the next read.
  void GoOnPastDeclaredEnd();
  // Writes n bytes of the buffer to the target and prints the progress line
  // (not when quiet).
  // False when the loop must end (write error, or the 4 GiB limit was reached).
  bool Put(CRead& buffer, ULONG n);
  // The loop with one thread and buffer 0.
  void RunSync();

  CWave& source;
  CWave& target;
  HFILE sourceHandle;
  std::uint64_t total;
  std::uint64_t copied = 0;
  SCopyProgress& progress;
  // A stream's bytes the range asks for past its declared end (kNotGiven: to
  // the end of the input).
  std::uint64_t beyond = 0;
  // The source's position after the bytes read so far.
  std::uint64_t ReadCursor() const { return m_readCursor; }

private:
  std::optional<SCopyBuffers> m_own;  // before the references, which may refer to it

public:
  SCopyBuffers& set;         // the buffers in use: the run's own or shared ones
  CRead (&buffers)[2];       // set.buffers
  std::uint64_t& remaining;  // bytes of the range not yet taken: set.handOver.remaining

private:
  // The report that the target reached its 4 GiB limit.
  void SayLimitReached() const;
  // The progress line of the job.
  void ShowProgress();

  std::uint64_t m_readCursor = 0;  // the source's file position, shared by both buffers
  ULONG m_blockAlign;
  bool m_quiet;
  bool m_limitReached = false;
};

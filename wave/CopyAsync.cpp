// The copy loop with a separate reader thread: while the copying thread writes one
// buffer to the target, the reader fills the other from the source.
//
// Hand-over, per buffer: take the buffer the reader has just filled (remaining
// drops by its bytes), point next at the other buffer, reset ready, post go, then
// write and show the progress line, then wait for ready. remaining is lowered and
// ready reset before go is posted, so the reader never reads past the range and
// a quick ready is never lost to a later reset. Read errors and an early end that
// the reader meets are reported here, on the copying thread, so the output is the
// one of the one-thread loop.
//
// The reader belongs to the buffers: a list of copies that shares its buffers
// shares one reader, which waits for go between copies. Every copy ends with the
// reader waiting for go, no read under way.
#include <memory>

#include "platform/event.h"
#include "wave/CWave.h"
#include "wave/CopyRun.h"
#include "wave/ReadThread.h"

namespace {

// The reader of the run's buffers for its source, started on first use (or again
// for another source).
CServingReader& ReaderOf(CCopyRun& run) {
  std::unique_ptr<CServingReader>& reader = run.set.reader;
  if (!reader || !reader->Serves(run.sourceHandle)) {
    reader.reset();
    reader = std::make_unique<CServingReader>(run.sourceHandle, run.set.handOver, run.buffers);
  }
  return *reader;
}

}  // namespace

void CWave::CopyAsync(CCopyRun& run) {
  // A range of one read has nothing to overlap: the copying thread reads it.
  if (run.remaining <= run.buffers[0].ReadSize()) {
    run.RunSync();
    return;
  }
  // The reader fills both buffers; their memory is taken here, on the copying
  // thread, which owns them.
  for (CRead& buffer : run.buffers) buffer.Allocate();
  CServingReader& reader = ReaderOf(run);
  if (!reader.Running()) {
    // No thread to be had: the same copy in one thread.
    run.set.reader.reset();
    run.RunSync();
    return;
  }
  ULONG& next = run.set.handOver.next;
  reader.StartCopy();
  DosWaitEventSem(reader.Ready(), SEM_INDEFINITE_WAIT);  // buffer 0 is filled
  while (run.remaining != 0) {
    const ULONG k = next;
    ULONG n = 0;
    if (!run.Take(run.buffers[k], n)) break;  // the reader stays waiting for go
    run.GoOnPastDeclaredEnd();                // no read is under way: the reader waits for go
    const bool last = run.remaining == 0;
    if (!last) {
      next = 1 - k;
      DosResetEventSem(reader.Ready(), nullptr);
      DosPostEventSem(reader.Go());  // the reader fills the other buffer now
    }
    if (!run.Put(run.buffers[k], n)) {
      // The reader may wait for ever in its read (a source that delivers
      // nothing): it is ended there, not waited for.
      if (!last) run.set.reader.reset();
      return;
    }
    if (!last) DosWaitEventSem(reader.Ready(), SEM_INDEFINITE_WAIT);
  }
}

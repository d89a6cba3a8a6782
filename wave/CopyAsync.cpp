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
#include "platform/event.h"
#include "wave/CWave.h"
#include "wave/CopyRun.h"
#include "wave/ReadThread.h"

void CWave::CopyAsync(CCopyRun& run) {
  ULONG next = 0;
  // Declared in this order so that the reader is ended and waited for before the
  // events go (and the buffers, which belong to run, go after both).
  CHandOverEvents events;
  CReaderThread reader(run.sourceHandle, next, run.remaining, run.buffers, events);
  if (!reader.Running()) {
    // No thread to be had: the same copy in one thread.
    run.RunSync();
    return;
  }
  DosWaitEventSem(events.Ready(), SEM_INDEFINITE_WAIT);  // buffer 0 is filled
  while (run.remaining != 0) {
    const ULONG k = next;
    ULONG n = 0;
    if (!run.Take(run.buffers[k], n)) break;  // the reader stays waiting for go
    next = 1 - k;
    DosResetEventSem(events.Ready(), nullptr);
    DosPostEventSem(events.Go());  // the reader fills the other buffer now
    if (!run.Put(run.buffers[k], n)) break;
    DosWaitEventSem(events.Ready(), SEM_INDEFINITE_WAIT);
  }
}

// The interrupt path runs inside the signal handler and is async-signal-safe: no
// heap, no stdio, no lock the interrupted code may hold. The message is one raw
// write to standard output (stdio buffers are not flushed; every line the engine
// prints is flushed at once, so the order holds), the closes use the raw file
// calls with text built on the stack. A close that the interrupted code was doing
// runs in a must-complete section, so the signal arrives after it.
#include "wave/Terminate.h"

#include <atomic>

#include "lib/Trap/CTrapFrame.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/info.h"
#include "wave/CWave.h"
#include "wave/Settings.h"

namespace {

std::atomic<TerminateNote> terminateNotes[kTerminateNoteSlots];

}  // namespace

void SetTerminateNote(int slot, TerminateNote note) {
  if (slot >= 0 && slot < kTerminateNoteSlots) terminateNotes[slot].store(note);
}

void Terminate(int signalNumber) {
  CTrapFrame tf("Terminate");
  static const char message[] = "\nprogram terminated\n";
  DosWrite(1, message, sizeof message - 1, nullptr);
  DosBeep(1000, 100);
  // The source is only read, so closing it changes nothing on disk: its handle is
  // left to the process end just below, where the kernel closes it. Closing it
  // here would pull it from under the reader thread of an asynchronous copy,
  // which may be reading it at this moment.
  CWave* target = currentTarget.load();
  if (target != nullptr) target->CloseFromSignal();
  for (std::atomic<TerminateNote>& slot : terminateNotes)
    if (const TerminateNote note = slot.load(); note != nullptr) note(target);
  PlatformExitProcess(128 + signalNumber);
}

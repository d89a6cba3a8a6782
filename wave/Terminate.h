// The handler of Ctrl-C, SIGTERM and SIGHUP once the target is open.
#pragma once

class CWave;

// Prints "\nprogram terminated\n", beeps, closes the target (whose header then
// describes the data written so far), runs the notes set by SetTerminateNote in
// the order of their slots, and ends the process with status 128 +
// signalNumber, which closes the source being copied. Does not return.
[[noreturn]] void Terminate(int signalNumber);

// What Terminate does after the close: a function that uses async-signal-safe
// calls only (it runs inside the signal handler), given the target that was
// just closed or null. Null: nothing. The unit that sets one clears it before
// its state goes.
using TerminateNote = void (*)(const CWave* target);
inline constexpr int kTerminateNoteSlots = 4;
void SetTerminateNote(int slot, TerminateNote note);

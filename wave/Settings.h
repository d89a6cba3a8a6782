// The program-wide state that the interrupt handler reaches: the target it
// closes, and the count of errors that the close (on the interrupt path as well)
// adds to. Everything else a run needs is passed to the unit that needs it.
#pragma once

#include <atomic>

#include "platform/types.h"

class CWave;

// The target being written, which Terminate closes; set and cleared by the
// guarded opening of a target (app/GuardedTarget.h). Atomic so the handler never
// sees half a pointer.
inline std::atomic<CWave*> currentTarget{nullptr};

// Number of read, write, fade and close errors printed so far; a run that printed
// one ends with exit status 1.
inline std::atomic<ULONG> reportedErrors{0};

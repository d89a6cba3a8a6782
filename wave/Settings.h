// Program-wide settings of the WAV engine, written by main before the copy flow,
// and the two references the interrupt handler closes.
#pragma once

#include <atomic>

#include "platform/types.h"

class CWave;

// Bytes per read buffer unless /BUFFER says otherwise; a macro as well, so that
// the usage screen names it in its text.
#define KLIPSTER_DEFAULT_BUFFER_SIZE 409600
inline constexpr ULONG kDefaultBufferSize = KLIPSTER_DEFAULT_BUFFER_SIZE;
// Bytes per read buffer (never 0).
inline ULONG bufferSize = kDefaultBufferSize;
// 1: copy with a separate reader thread.
inline ULONG asyncCopy = 0;

// The source being copied and the target; the copy flow (RunCopy) sets and clears
// them. Terminate
// closes the target (the source is only read: the process end closes it).
// Atomic so the handler never sees half a pointer.
inline std::atomic<CWave*> currentSource{nullptr};
inline std::atomic<CWave*> currentTarget{nullptr};

// A cut list's clips: how many it holds and how many are complete; the interrupt
// handler names them while planned is not 0.
inline std::atomic<ULONG> clipsPlanned{0};
inline std::atomic<ULONG> clipsWritten{0};

// Number of read, write, fade and close errors printed so far; a run that printed
// one ends with exit status 1.
inline std::atomic<ULONG> reportedErrors{0};

// Process and thread information: the command line captured at start-up, the
// process id, and the small thread numbers of the library (1 = first thread,
// others below PLATFORM_MAX_THREADS).
#pragma once

#include <cstdint>

#include "platform/types.h"

// The thread limit: thread numbers are 1 to PLATFORM_MAX_THREADS - 1, and the
// per-thread tables of the layer and the library have one slot per number.
inline constexpr ULONG PLATFORM_MAX_THREADS = 4096;

// Information about the calling thread. Filled for the caller by DosGetInfoBlocks.
struct TIB {
  ULONG tib_ordinal;  // the thread's number: 1 for the first thread, others below PLATFORM_MAX_THREADS
  // Bounds of the thread's stack (0 when unknown): for the first thread the start
  // and end of its stack mapping as it is at the call (it grows), for the others
  // those of the stack the layer gave them when they attached.
  void* tib_pstack;       // lowest address
  void* tib_pstacklimit;  // end address
  ULONG tib_priority;     // priority word: class in bits 8..15, delta in bits 0..7,
                          // read from the thread's nice value (0x0200 = normal, delta 0)
};

// Information about the process.
struct PIB {
  ULONG pib_ulpid;   // process id
  ULONG pib_ulppid;  // parent process id
  // The command line: program name, NUL, argument text, NUL, NUL. Static storage,
  // readable at any time, also from a signal handler. The program name is the
  // program path as the process was started (argv[0]): a path with a "/" names
  // the program's folder, a bare name (found through PATH) none, so that the
  // trap report goes to the current folder then. There are no drive letters.
  const char* pib_pchcmd;
};

// Stores pointers to the calling thread's TIB and the process's PIB; either
// argument may be null. The blocks stay valid while the thread lives. Always
// NO_ERROR. Async-signal-safe (the first thread's stack bounds are read from the
// maps with raw system calls each time; another thread that first asks from
// inside a signal handler gets its number, but stack bounds 0).
APIRET DosGetInfoBlocks(TIB** tib, PIB** pib);

// Joins arguments 1..argc-1 with one blank into out (NUL-terminated, cut to
// outSize - 1 bytes when too long; out may be null when outSize is 0). An argument
// is put in double quotes when it contains a byte 0x01..0x20, is empty, or is an
// absolute path: it begins with "/" and holds another "/" or a "." before any ":"
// (so "/home/u/a.wav" is quoted and "/ss:0.5" is not). Returns the length of the
// whole joined text without its NUL. Pure; used for the captured command line.
ULONG PlatformJoinArguments(int argc, const char* const* argv, char* out, ULONG outSize);

// The first argument of the process that contains a double quote, or null. Such a
// command line cannot be told apart from quoting, so the parser refuses it.
const char* PlatformArgumentWithQuote();

// Replaces the captured command line (tests only): the program name and the
// arguments are joined as at start-up. argv must stay valid while it is in use.
void PlatformSetCommandLine(int argc, const char* const* argv);

// The calling thread's number; a thread that never attached gets one on first use.
// Async-signal-safe.
ULONG PlatformThreadNumber();

// Gives the calling thread its number and its own alternate signal stack, and for
// library threads other than the first blocks the asynchronous signals (SIGINT,
// SIGTERM, SIGQUIT, SIGHUP), so that they reach the first thread. Returns the
// number, or 0 when all numbers below PLATFORM_MAX_THREADS are taken. Calling it twice is harmless.
ULONG PlatformAttachThread();

// Frees the calling thread's number and alternate signal stack. Called when the
// thread has finished its work; a thread that never detaches frees both when it
// exits.
void PlatformDetachThread();

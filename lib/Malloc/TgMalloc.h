// The library allocator: all memory of the library classes comes from TgMalloc and
// goes back through TgFree. It has two modes, chosen by the process-wide debug
// switch at every call:
//
// - Plain mode (switch 0, the default): blocks come from the standard heap and
//   are recorded, so that a pointer the allocator did not hand out never reaches
//   the heap.
// - Debug mode (switch not 0): every block is a page-granular allocation of the
//   platform with a 16-byte header and a guard area behind the caller's bytes
//   (lib/Malloc/TgMemDebug.h); new bytes read 0xFF, a damaged or foreign block is
//   reported in "QueryMem.dbg" when it is released, and the blocks still listed at
//   the end are reported by TgClearDebugMem (lib/ClearDebugMem) in "ClearMem.dbg".
//
// A block is released correctly only in the mode in which it was allocated: a
// debug-mode release of a plain block reports it and then gives it back to the
// heap; a plain-mode release of a debug block leaves it alone.
//
// The rule that makes the leak report sound: no static or thread-local object
// allocates through TgMalloc (it would outlive the report, or be released after
// it), and a program that calls TgClearDebugMem allocates and releases nothing
// after it.
//
// Not for use inside a signal handler.
#pragma once

#include "platform/types.h"

// Allocates (old == null), reallocates (contents kept up to the smaller length) or,
// with length 0 and a block, releases and returns null. Pointers 1 to 16 count as
// null.
//
// Plain mode: null with length 0 gives the heap's block for 0 bytes. An old
// pointer that is not a block of this allocator: length 0 gives null, otherwise
// the speaker sounds a rising series of tones and a fresh block is returned (old
// is left alone). Never returns null for a non-zero length: exhaustion raises the
// non-continuable exception 0xC004FFFF with the parameters (old, length).
//
// Debug mode: a length above 0x0FFFFFFF raises 0xC004FFFF with the parameters
// (old, length, debug switch); exhaustion raises it from AllocMem with four. Null
// with length 0 gives null. A wild old pointer gives null and allocates nothing;
// so does a reallocation to more than twice the free memory (the old block stays).
// Holds the allocator lock while it works.
void* TgMalloc(void* old, ULONG length);

// Takes the address of the caller's pointer variable (any pointer type): releases
// the block and sets the variable to null; values 1 to 16 are set to null.
// Plain mode: a value that is not a block of this allocator is left in the
// variable and nothing is released. Debug mode: _TgFreeDebug under the allocator
// lock (the variable is always set to null).
void TgFree(void* addressOfPointer);

// Plain-mode forms.
void* _TgMalloc(void* old, ULONG length);
void _TgFree(void* addressOfPointer);

// The process-wide debug switch (0 at start). It applies to the calls made after
// it is set.
void TgSetMemDebug(ULONG on);
ULONG TgGetMemDebug();

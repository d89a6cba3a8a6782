// The library allocator: all memory of the library classes comes from TgMalloc and
// goes back through TgFree. Blocks come from the standard heap and are recorded,
// so that a pointer the allocator did not hand out never reaches the heap.
// Not for use inside a signal handler.
#pragma once

#include "platform/types.h"

// Allocates (old == null), reallocates (contents kept up to the smaller length) or,
// with length 0 and a block, releases and returns null. Pointers 1 to 16 count as
// null; null with length 0 gives the heap's block for 0 bytes. An old pointer that
// is not a block of this allocator: length 0 gives null, otherwise the speaker
// sounds a rising series of tones and a fresh block is returned (old is left
// alone). Never returns null for a non-zero length: exhaustion raises the
// non-continuable exception 0xC004FFFF with the parameters (old, length).
void* TgMalloc(void* old, ULONG length);

// Takes the address of the caller's pointer variable (any pointer type): releases
// the block and sets the variable to null; values 1 to 16 are set to null. A value
// that is not a block of this allocator is left in the variable and nothing is
// released.
void TgFree(void* addressOfPointer);

// Plain-mode forms.
void* _TgMalloc(void* old, ULONG length);
void _TgFree(void* addressOfPointer);

// The process-wide debug switch (0 at start).
void TgSetMemDebug(ULONG on);
ULONG TgGetMemDebug();

// The library allocator: all memory of the library classes comes from TgMalloc and
// goes back through TgFree.
#pragma once

#include "platform/types.h"

// Allocates (old == null), reallocates (contents kept up to the smaller length) or,
// with length 0 and a block, releases and returns null. Pointers 1 to 16 count as
// null. Never returns null for a non-zero length: exhaustion raises 0xC004FFFF.
void* TgMalloc(void* old, ULONG length);

// Takes the address of the caller's pointer variable (any pointer type): releases
// the block and sets the variable to null; values 1 to 16 are set to null.
void TgFree(void* addressOfPointer);

// Plain-mode forms.
void* _TgMalloc(void* old, ULONG length);
void _TgFree(void* addressOfPointer);

// The process-wide debug switch (0 at start).
void TgSetMemDebug(ULONG on);
ULONG TgGetMemDebug();

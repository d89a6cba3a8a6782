// The allocator's debug mode and its helpers.
//
// A debug block is one page-granular allocation of the platform (DosAllocMem):
// the 16-byte SMemHead at its base, the caller's bytes behind it (the caller's
// pointer is base + 16), then the guard area up to the end of the allocation,
// which repeats the header's first 8 bytes (byte k of the guard is header byte
// k mod 8). The allocation size is length + 16 rounded up to 4096 bytes, so a block
// whose length + 16 is a multiple of 4096 has no guard area.
//
// A header is trusted - read or written - only when the address 16 bytes before
// the caller's pointer is the base of a live allocation of the platform layer
// (PlatformIsAllocationBase), its first page is readable and writable, and the
// header's allocation size and length fit that allocation. Any other pointer is
// foreign: no byte before it is touched.
//
// Reports go to "QueryMem.dbg" in the current folder (appended; standard error
// when it is not a regular file or cannot be opened, see CDebugReport.h), in
// UTF-8, with addresses printed whole.
// Pointers 1 to 16 count as null everywhere. Not for use inside a signal handler.
#pragma once

#include <cstddef>

#include "platform/types.h"

struct SMemHead {
  ULONG stamp;      // the millisecond counter at allocation
  ULONG check;      // length + allocation size + stamp, modulo 2^32 (at allocation)
  ULONG length;     // bytes the caller asked for last
  ULONG allocSize;  // bytes of the whole allocation
};
static_assert(sizeof(SMemHead) == 16);
inline constexpr ULONG kTgMemHeadSize = 16;
inline constexpr ULONG kTgMemPatternSize = 8;  // stamp and check
inline constexpr ULONG kTgMaxDebugLength = 0x0FFFFFFF;

// Debug-mode reallocation, arguments as TgMalloc; the caller holds the allocator
// lock. An old block with the same allocation size is kept (a shrink fills the
// bytes it gives up with 0xFF, a growth keeps the old guard bytes); otherwise a
// new block gets the old contents and the old block is released. New bytes read
// 0xFF; the guard area is filled behind the caller's bytes. Returns null for
// length 0 (an old block - or memory the allocator did not hand out - is released
// through _TgFreeDebug), for a foreign or unmapped old pointer, and when the new
// allocation size exceeds twice the free memory (the old block stays).
void* _TgMallocDebug(void* old, ULONG length);

// Debug-mode release of *addressOfPointer; the caller holds the allocator lock.
// Takes the pointer out of the live-block list, checks it with TgQueryMem (a
// damaged or foreign block is reported) and releases it all the same: a debug
// block by DosFreeMem under a recovery guard, a block of the plain mode by the
// plain mode; anything else is left alone. Sets the variable to null.
void _TgFreeDebug(void* addressOfPointer);

// A new system allocation of allocationSize bytes with its header filled (length,
// allocation size, stamp, check); returns the header. When the free memory is
// below allocationSize or the platform refuses, raises 0xC004FFFF with the
// parameters (0, length, allocation size, free memory) - after letting go of the
// allocator lock, which the exception never comes back to release. Its record
// holds the length and the allocation size as values 1 and 2. An allocation size
// past 32 bits (a length near 4 GiB through TgBigMalloc) is given as 0xFFFFFFFF
// in both, as the trap report keeps 32 bits of each; the length is always the one
// asked for. Null only for allocation size 0.
SMemHead* AllocMem(ULONG length, std::size_t allocationSize);

// Checks the block of caller pointer p: returns its length when it is intact (a
// trusted header and an undamaged guard area), else 0, after a series of tones
// and a report naming caller in "QueryMem.dbg". Null gives 0 without a report.
ULONG TgQueryMem(const void* p, const char* caller);

// As _TgMallocDebug and _TgFreeDebug under the allocator lock, without an entry in
// the live-block list (so never reported as a leak) and without the length limit
// of TgMalloc.
void* TgBigMalloc(void* old, ULONG length);
void TgBigFree(void* addressOfPointer);

// The number of accessible bytes from address itself to the end of its run of
// like pages: what a caller may read from address onward (for the caller's
// pointer of a one-page debug block, 4080: its bytes and the guard area). 0 when
// it is not memory; for a run of 4 GiB or more, 0xFFFFFFFF less the address's
// offset in its page. Never touches address.
ULONG TgIfMem(const void* address);

// The system's free memory in bytes (capped at 0xFFFFFFFF).
ULONG TgMemAvail();

// The allocation log: while the switch is on, every result of TgMalloc in debug
// mode (null included) is appended. TgFreeMemLog empties it.
void TgSetMemLog(ULONG on);
void TgFreeMemLog();

// Byte helpers: fill with one value; copy (the ranges may overlap); repeat a
// pattern over the range, the last copy cut short (pattern length 0: nothing).
void TgMemSet(void* destination, BYTE value, ULONG length);
void TgMemMove(void* destination, const void* source, ULONG length);
void TgMemFill(void* destination, ULONG length, const void* pattern, ULONG patternLength);

// In an array sorted by ascending address, the index of key when it is listed,
// else the index at which it is to be inserted to keep the order (0 for a null
// array or count 0). Whole addresses are compared, unsigned.
ULONG _FindBinInList(void* const* list, ULONG count, const void* key);

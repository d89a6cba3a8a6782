// Memory of the process: page-granular allocations and a query that tells, for
// any address, whether it is memory, without ever touching the address.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Page attribute flags (DosAllocMem flags, DosQueryMem results).
inline constexpr ULONG PAG_READ = 0x0001;
inline constexpr ULONG PAG_WRITE = 0x0002;
inline constexpr ULONG PAG_EXECUTE = 0x0004;
inline constexpr ULONG PAG_GUARD = 0x0008;
inline constexpr ULONG PAG_COMMIT = 0x0010;
inline constexpr ULONG PAG_DECOMMIT = 0x0020;
inline constexpr ULONG PAG_FREE = 0x4000;
inline constexpr ULONG PAG_BASE = 0x10000;

// The page of these services: allocations come in whole pages of it, and buffers
// that meet the system's page cache are placed by it.
inline constexpr ULONG PLATFORM_PAGE_SIZE = 4096;

// Allocates size bytes (rounded up to whole pages) and stores the address in
// *base. flags: PAG_COMMIT with PAG_READ/PAG_WRITE/PAG_EXECUTE gives committed
// pages with that access; without PAG_COMMIT the pages are only reserved (no
// access). Results: NO_ERROR; ERROR_INVALID_PARAMETER (87) for size 0 or a null
// base; ERROR_NOT_ENOUGH_MEMORY (8) when the system has no room or the failure
// hook says so.
APIRET DosAllocMem(void** base, ULONG size, ULONG flags);

// Frees an allocation of DosAllocMem by its base address. ERROR_INVALID_ADDRESS
// (487) for any other address. The layer's table holds any number of live
// allocations (as many as the system maps).
APIRET DosFreeMem(void* base);

// True when address is the base address of a live allocation of DosAllocMem (an
// address DosFreeMem accepts); false for every other address, also for the first
// page of memory the layer did not allocate. Never dereferences address.
// Async-signal-safe.
bool PlatformIsAllocationBase(const void* address);

// Changes the pages of [address, address + size) inside one allocation of
// DosAllocMem: PAG_COMMIT with access flags commits them with that access (a
// committed page keeps its contents), access flags alone change the access of
// committed pages, PAG_DECOMMIT gives them back (no access, contents gone).
// ERROR_INVALID_ADDRESS (487) outside the layer's allocations,
// ERROR_INVALID_PARAMETER (87) for size 0 or no access flag.
APIRET DosSetMem(void* address, ULONG size, ULONG flags);

// Describes the run of pages with like attributes that begins at the page of
// address, for at most *size bytes (0xFFFFFFFF: no limit). On NO_ERROR, *size is
// the length of the run from the address's page to the end of that run, and
// *flags are the attributes of the address's page: PAG_READ/WRITE/EXECUTE,
// PAG_COMMIT for accessible pages, PAG_BASE on the first page of an allocation,
// PAG_FREE for an address at which nothing is mapped (then *size is the free gap
// up to the next mapping). Addresses below 65536 and outside the user address space give
// ERROR_INVALID_ADDRESS (487). Answers from the layer's own table for its
// allocations (in constant time, reading /proc/self/maps only for an allocation
// whose pages DosSetMem changed) and from /proc/self/maps otherwise; never
// dereferences address. Async-signal-safe.
APIRET DosQueryMem(const void* address, ULONG* size, ULONG* flags);

// A hook that decides whether an allocation of the given size fails (tests of
// memory exhaustion); null (the default) lets every allocation go to the system.
// Returns the previous hook.
using PlatformAllocationFailureHook = bool (*)(std::size_t bytes);
PlatformAllocationFailureHook PlatformSetAllocationFailureHook(PlatformAllocationFailureHook hook);

// True when the hook makes an allocation of this size fail. DosAllocMem asks it;
// the library allocator asks it before each heap allocation.
bool PlatformAllocationShouldFail(std::size_t bytes);

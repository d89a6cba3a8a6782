// The memory around an address as the trap report describes it: the memory
// query of the address, the base of the allocation that holds it and the data
// start of that allocation. Async-signal-safe (page queries only; the address is
// never touched).
#pragma once

#include <cstdint>

#include "platform/types.h"

// What the register table says of one value.
struct STrapMemoryInfo {
  APIRET result = 0;        // result of the value's memory query, 0 on success
  ULONG runSize = 0;        // run of like pages from the value onward
  ULONG flags = 0;          // attribute flags of the value's page
  std::uintptr_t base = 0;  // allocation base found for the value (0: none)
  ULONG baseRunSize = 0;    // run from that base onward
};

// The most pages each walk of the data-start search covers: 65536 pages of 4096
// bytes, 256 MiB, the largest buffer the tool allocates.
inline constexpr ULONG kTrapWalkPages = 65536;

// The data start of the allocation holding address, 0 for none; *info (may be
// null) gets the figures of the register table. The search:
// 1. an address of 0, or one whose memory query fails, has none;
// 2. the allocation base: from the address's page back page by page to the first
//    page that carries the allocation-base flag or whose query fails;
// 3. the data start: from the base forward to the first page that is committed,
//    readable and not executable.
// Both walks are bounded by kTrapWalkPages: a base not found within them, or no
// such page within them from the base, gives none. The forward walk steps from
// run to run (the pages of a run share their attributes, so it finds the page the
// page-by-page walk finds). Take a memory snapshot (platform/memsnapshot.h) around
// a series of searches: each asks about up to thousands of pages. Addresses are
// whole (64 bits) here; only a report's fixed fields hold their low 32 bits.
//
// DosQueryMem counts the later mappings of a file as part of the allocation its
// first mapping begins (only that one carries the base flag), so for a code
// address the base is the module's first mapping, and the data start is the start
// of the module's image.
std::uintptr_t TgTrapDataStart(std::uintptr_t address, STrapMemoryInfo* info);

// True when the query's flags say committed, readable and not executable.
bool TgTrapReadableData(ULONG flags);

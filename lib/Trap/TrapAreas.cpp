/*
 * Finds where the readable data of an allocation begins by querying page attributes, without
 * reading the memory itself. TgTrapDataStart queries the address, walks back to the allocation
 * base and then forward from it, and a 0 from either walk becomes its result.
 */
#include "lib/Trap/TrapAreas.h"

#include "platform/memory.h"

namespace {

constexpr std::uintptr_t kPage = PLATFORM_PAGE_SIZE;

APIRET Query(std::uintptr_t address, ULONG* size, ULONG* flags) {
  *size = 0xFFFFFFFFu;
  *flags = 0;
  return DosQueryMem(reinterpret_cast<const void*>(address), size, flags);
}

// The allocation base for the page, or 0 when the walk's bound is reached first.
std::uintptr_t AllocationBase(std::uintptr_t page) {
  // Stopping below kPage keeps the unsigned page address from wrapping past 0.
  for (ULONG walked = 0; walked < kTrapWalkPages && page >= kPage; ++walked, page -= kPage) {
    ULONG size = 0;
    ULONG flags = 0;
    if (Query(page, &size, &flags) != NO_ERROR || (flags & PAG_BASE) != 0) return page;
  }
  return 0;
}

std::uintptr_t FirstDataPage(std::uintptr_t base) {
  const std::uintptr_t limit = base + static_cast<std::uintptr_t>(kTrapWalkPages) * kPage;
  // The test against base ends the walk if the address wraps at the top.
  for (std::uintptr_t page = base; page >= base && page < limit;) {
    ULONG size = 0;
    ULONG flags = 0;
    APIRET rc = Query(page, &size, &flags);
    if (rc == NO_ERROR && TgTrapReadableData(flags)) return page;
    // Rounds the run up to whole pages, so 4097 bytes step 8192 with 4096-byte pages. Widening
    // first keeps the sum from overflowing.
    std::uintptr_t step = rc == NO_ERROR ? (static_cast<std::uintptr_t>(size) + kPage - 1) & ~(kPage - 1) : kPage;
    page += step != 0 ? step : kPage;
  }
  return 0;
}

}  // namespace

bool TgTrapReadableData(ULONG flags) {
  return (flags & PAG_COMMIT) != 0 && (flags & PAG_READ) != 0 && (flags & PAG_EXECUTE) == 0;
}

std::uintptr_t TgTrapDataStart(std::uintptr_t address, STrapMemoryInfo* info) {
  STrapMemoryInfo found;
  std::uintptr_t start = 0;
  if (address != 0) {
    found.result = Query(address, &found.runSize, &found.flags);
    if (found.result != NO_ERROR) {
      found.runSize = 0;
      found.flags = 0;
    } else {
      found.base = AllocationBase(address & ~(kPage - 1));
      if (found.base != 0) {
        ULONG flags = 0;
        // The backward walk also stops at a page whose query fails, so this one can fail too.
        if (Query(found.base, &found.baseRunSize, &flags) != NO_ERROR) found.baseRunSize = 0;
        start = FirstDataPage(found.base);
      }
    }
  }
  if (info != nullptr) *info = found;
  return start;
}

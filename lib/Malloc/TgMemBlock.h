// Debug blocks seen from their caller pointers: the header address, and whether
// the header may be trusted (see lib/Malloc/TgMemDebug.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/Malloc/TgMemDebug.h"
#include "platform/memory.h"
#include "platform/types.h"

// Pointers 1 to 16 count as null.
inline bool TgIsNullish(const void* p) { return reinterpret_cast<std::uintptr_t>(p) <= 16; }

// The header address of caller pointer p (p - 16), never dereferenced here.
inline const void* TgHeaderAddress(const void* p) {
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) - kTgMemHeadSize);
}
inline unsigned char* TgCallerBytes(SMemHead* head) { return reinterpret_cast<unsigned char*>(head) + kTgMemHeadSize; }

// The allocation size of a block of length bytes: length + 16 rounded up to whole
// pages, 0 for length 0.
inline std::size_t TgAllocationSize(ULONG length) {
  constexpr std::size_t kPageMask = PLATFORM_PAGE_SIZE - 1;
  return length == 0 ? 0 : (std::size_t{length} + kTgMemHeadSize + kPageMask) & ~kPageMask;
}

// What the memory query says about the header address of caller pointer p.
struct SBlockView {
  APIRET rc;       // DosQueryMem's result
  ULONG size;      // bytes from the header's page to the end of its run of like pages
  ULONG flags;     // page flags, 0 when the query failed
  SMemHead* head;  // the header when it may be trusted, else null
};
SBlockView TgViewBlock(const void* p);

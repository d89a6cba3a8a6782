// Memory: mmap'ed allocations recorded in a lock-free table, and a query that
// answers from that table or from /proc/self/maps read with raw system calls, so
// it works inside a signal handler and never touches the address it is asked about.
#include "platform/memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/maps.h"

namespace {

constexpr std::uintptr_t kPage = PLATFORM_PAGE_SIZE;
constexpr std::uintptr_t kLowestAddress = 65536;
constexpr std::uintptr_t kUserSpaceEnd = std::uintptr_t{1} << 47;
constexpr std::size_t kTableSize = 4096;
constexpr std::uintptr_t kReserved = 1;  // a table entry being filled

struct Allocation {
  std::atomic<std::uintptr_t> base{0};  // 0 = free entry, kReserved = being filled
  std::atomic<std::uintptr_t> size{0};
  std::atomic<ULONG> flags{0};
};
constinit Allocation table[kTableSize]{};

std::atomic<PlatformAllocationFailureHook> failureHook{nullptr};

int Protection(ULONG flags) {
  if ((flags & PAG_COMMIT) == 0) return PROT_NONE;
  int prot = PROT_NONE;
  if (flags & PAG_READ) prot |= PROT_READ;
  if (flags & PAG_WRITE) prot |= PROT_WRITE;
  if (flags & PAG_EXECUTE) prot |= PROT_EXEC;
  return prot;
}

Allocation* FindContaining(std::uintptr_t address) {
  for (Allocation& entry : table) {
    std::uintptr_t base = entry.base.load(std::memory_order_acquire);
    if (base <= kReserved) continue;
    if (address >= base && address - base < entry.size.load(std::memory_order_relaxed)) return &entry;
  }
  return nullptr;
}

ULONG Cap(std::uintptr_t run, ULONG limit) { return run < limit ? static_cast<ULONG>(run) : limit; }

ULONG FlagsOf(const MapLine& line) {
  ULONG flags = 0;
  if (line.perms[0] == 'r') flags |= PAG_READ;
  if (line.perms[1] == 'w') flags |= PAG_WRITE;
  if (line.perms[2] == 'x') flags |= PAG_EXECUTE;
  if (flags != 0) flags |= PAG_COMMIT;
  return flags;
}

APIRET QueryMaps(std::uintptr_t page, ULONG* size, ULONG* flags) {
  MapLine previous;
  bool found = false;
  std::uintptr_t nextStart = kUserSpaceEnd;
  MapLine hit;
  bool hitIsBase = true;
  bool ok = WalkMaps([&](const MapLine& line) {
    if (page >= line.start && page < line.end) {
      hit = line;
      found = true;
      // The later mappings of one file continue its allocation.
      hitIsBase = !(previous.end == line.start && line.inode != 0 && previous.inode == line.inode &&
                    previous.device == line.device);
      return false;
    }
    if (line.start > page) {
      nextStart = line.start;
      return false;
    }
    previous = line;
    return true;
  });
  if (!ok) return ERROR_INVALID_ADDRESS;
  if (!found) {
    *flags = PAG_FREE;
    *size = Cap(nextStart - page, *size);
    return NO_ERROR;
  }
  *flags = FlagsOf(hit) | (hitIsBase && page == hit.start ? PAG_BASE : 0);
  *size = Cap(hit.end - page, *size);
  return NO_ERROR;
}

}  // namespace

PlatformAllocationFailureHook PlatformSetAllocationFailureHook(PlatformAllocationFailureHook hook) {
  return failureHook.exchange(hook);
}

bool PlatformAllocationShouldFail(std::size_t bytes) {
  PlatformAllocationFailureHook hook = failureHook.load();
  return hook != nullptr && hook(bytes);
}

APIRET DosAllocMem(void** base, ULONG size, ULONG flags) {
  if (base == nullptr || size == 0) return ERROR_INVALID_PARAMETER;
  if (PlatformAllocationShouldFail(size)) return ERROR_NOT_ENOUGH_MEMORY;
  std::uintptr_t rounded = (static_cast<std::uintptr_t>(size) + kPage - 1) & ~(kPage - 1);
  for (Allocation& entry : table) {
    std::uintptr_t expected = 0;
    if (!entry.base.compare_exchange_strong(expected, kReserved, std::memory_order_acquire)) continue;
    void* area = mmap(nullptr, rounded, Protection(flags), MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) {
      entry.base.store(0, std::memory_order_release);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    entry.size.store(rounded, std::memory_order_relaxed);
    entry.flags.store(flags & (PAG_READ | PAG_WRITE | PAG_EXECUTE | PAG_COMMIT), std::memory_order_relaxed);
    entry.base.store(reinterpret_cast<std::uintptr_t>(area), std::memory_order_release);
    *base = area;
    return NO_ERROR;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

APIRET DosFreeMem(void* base) {
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(base);
  for (Allocation& entry : table) {
    if (entry.base.load(std::memory_order_acquire) != address || address <= kReserved) continue;
    std::uintptr_t size = entry.size.load(std::memory_order_relaxed);
    std::uintptr_t expected = address;
    if (!entry.base.compare_exchange_strong(expected, kReserved)) return ERROR_INVALID_ADDRESS;
    munmap(base, size);
    entry.base.store(0, std::memory_order_release);
    return NO_ERROR;
  }
  return ERROR_INVALID_ADDRESS;
}

APIRET DosSetMem(void* address, ULONG size, ULONG flags) {
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address) & ~(kPage - 1);
  std::uintptr_t end = reinterpret_cast<std::uintptr_t>(address) + size;
  Allocation* entry = FindContaining(start);
  if (entry == nullptr) return ERROR_INVALID_ADDRESS;
  if (size == 0) return ERROR_INVALID_PARAMETER;
  std::uintptr_t base = entry->base.load(std::memory_order_acquire);
  if (end > base + entry->size.load(std::memory_order_relaxed)) return ERROR_INVALID_ADDRESS;
  end = (end + kPage - 1) & ~(kPage - 1);
  void* pages = reinterpret_cast<void*>(start);
  if ((flags & PAG_DECOMMIT) != 0) {
    mprotect(pages, end - start, PROT_NONE);
    madvise(pages, end - start, MADV_DONTNEED);
    return NO_ERROR;
  }
  if ((flags & (PAG_READ | PAG_WRITE | PAG_EXECUTE)) == 0) return ERROR_INVALID_PARAMETER;
  return mprotect(pages, end - start, Protection(flags | PAG_COMMIT)) == 0 ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

APIRET DosQueryMem(const void* address, ULONG* size, ULONG* flags) {
  if (size == nullptr || flags == nullptr) return ERROR_INVALID_PARAMETER;
  std::uintptr_t value = reinterpret_cast<std::uintptr_t>(address);
  if (value < kLowestAddress || value >= kUserSpaceEnd) return ERROR_INVALID_ADDRESS;
  std::uintptr_t page = value & ~(kPage - 1);
  if (Allocation* entry = FindContaining(value)) {
    // The table knows the allocation; the pages' access may have changed since
    // (DosSetMem), and the maps know that.
    std::uintptr_t base = entry->base.load(std::memory_order_acquire);
    std::uintptr_t end = base + entry->size.load(std::memory_order_relaxed);
    ULONG run = *size;
    ULONG pageFlags = 0;
    if (QueryMaps(page, &run, &pageFlags) != NO_ERROR || (pageFlags & PAG_FREE) != 0) {
      ULONG allocated = entry->flags.load(std::memory_order_relaxed);
      ULONG access = allocated & (PAG_READ | PAG_WRITE | PAG_EXECUTE);
      pageFlags = (allocated & PAG_COMMIT) != 0 && access != 0 ? access | PAG_COMMIT : 0;
      run = Cap(end - page, *size);
    }
    *flags = (pageFlags & ~PAG_BASE) | (page == base ? PAG_BASE : 0);
    *size = Cap(end - page, run);
    return NO_ERROR;
  }
  return QueryMaps(page, size, flags);
}

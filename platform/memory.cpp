// Memory: mmap'ed allocations recorded in a table that readers walk without a
// lock, and a query that answers from that table or from /proc/self/maps read with
// raw system calls, so it works inside a signal handler and never touches the
// address it is asked about.
#include "platform/memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>

#include "platform/maps.h"

namespace {

constexpr std::uintptr_t kPage = PLATFORM_PAGE_SIZE;
constexpr unsigned kPageShift = 12;
static_assert(std::uintptr_t{1} << kPageShift == kPage);
constexpr std::uintptr_t kLowestAddress = 65536;
constexpr std::uintptr_t kUserSpaceEnd = std::uintptr_t{1} << 47;

// ---- the table of the layer's allocations ------------------------------------
//
// One record per allocation, and a page map that names, for every page of every
// allocation, the record that holds it: three levels indexed by the page number
// (47-bit addresses, 35-bit page numbers: 12 + 12 + 11 bits). Records and map
// nodes come from mmap and are never given back, so a reader - a query inside a
// signal handler among them - follows only atomic pointers into memory that stays
// mapped, takes no lock and never waits. Changes (allocate, free, change access)
// are serialised by one mutex; no signal handler makes them.
//
// A reader that races with the release of the allocation it asks about gets the
// answer from before or after the release.

struct Allocation {
  std::atomic<std::uintptr_t> base{0};  // 0: the record is free
  std::atomic<std::uintptr_t> size{0};
  std::atomic<ULONG> flags{0};             // as allocated: access flags and PAG_COMMIT
  std::atomic<bool> accessChanged{false};  // DosSetMem changed pages of it
  Allocation* nextFree = nullptr;          // free list, under changeLock
};

constexpr unsigned kLeafBits = 11;
constexpr unsigned kMiddleBits = 12;
constexpr unsigned kTopBits = 12;
static_assert(kPageShift + kLeafBits + kMiddleBits + kTopBits == 47);

struct Leaf {
  std::atomic<Allocation*> page[std::size_t{1} << kLeafBits]{};
};
struct Middle {
  std::atomic<Leaf*> leaf[std::size_t{1} << kMiddleBits]{};
};
constinit std::atomic<Middle*> pageMap[std::size_t{1} << kTopBits]{};

std::mutex changeLock;              // serialises every change of the table
Allocation* freeRecords = nullptr;  // under changeLock

std::atomic<PlatformAllocationFailureHook> failureHook{nullptr};

std::size_t TopIndex(std::uintptr_t page) { return page >> (kLeafBits + kMiddleBits); }
std::size_t MiddleIndex(std::uintptr_t page) { return (page >> kLeafBits) & ((std::uintptr_t{1} << kMiddleBits) - 1); }
std::size_t LeafIndex(std::uintptr_t page) { return page & ((std::uintptr_t{1} << kLeafBits) - 1); }

// What the first allocation needs (a middle node, a leaf and a block of records)
// lies ready in the program's zeroed data, so a short run maps no pages for the
// table; the rest comes from mmap.
constexpr std::size_t kRecordBlock = 16 * kPage;
alignas(kPage) unsigned char tableReserve[sizeof(Middle) + sizeof(Leaf) + kRecordBlock];
std::size_t tableReserveUsed = 0;  // under changeLock

// Zeroed pages for the table's own use, never given back; null when the system
// has no room. Under changeLock.
void* TableMemory(std::size_t bytes) {
  bytes = (bytes + kPage - 1) / kPage * kPage;
  if (bytes <= sizeof tableReserve - tableReserveUsed) {
    void* area = tableReserve + tableReserveUsed;
    tableReserveUsed += bytes;
    return area;
  }
  void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return area == MAP_FAILED ? nullptr : area;
}

// The map slot of a page number (address >> kPageShift), or null when no
// allocation ever touched its part of the map. Async-signal-safe.
std::atomic<Allocation*>* FindSlot(std::uintptr_t pageNumber) {
  if (pageNumber >= (kUserSpaceEnd >> kPageShift)) return nullptr;
  Middle* middle = pageMap[TopIndex(pageNumber)].load(std::memory_order_acquire);
  if (middle == nullptr) return nullptr;
  Leaf* leaf = middle->leaf[MiddleIndex(pageNumber)].load(std::memory_order_acquire);
  if (leaf == nullptr) return nullptr;
  return &leaf->page[LeafIndex(pageNumber)];
}

// The node a map slot points to, made (zeroed) when it is missing; null when the
// system has no room for it. Under changeLock.
template <typename Node>
Node* NodeAt(std::atomic<Node*>& slot) {
  Node* node = slot.load(std::memory_order_relaxed);
  if (node == nullptr) {
    void* area = TableMemory(sizeof(Node));
    if (area == nullptr) return nullptr;
    node = new (area) Node;
    slot.store(node, std::memory_order_release);
  }
  return node;
}

// The slot of a page number, creating the map nodes on the way; null when the
// system has no room for them. Under changeLock.
std::atomic<Allocation*>* MakeSlot(std::uintptr_t pageNumber) {
  Middle* middle = NodeAt(pageMap[TopIndex(pageNumber)]);
  if (middle == nullptr) return nullptr;
  Leaf* leaf = NodeAt(middle->leaf[MiddleIndex(pageNumber)]);
  if (leaf == nullptr) return nullptr;
  return &leaf->page[LeafIndex(pageNumber)];
}

// A free record; null when the system has no room for more. Under changeLock.
Allocation* TakeRecord() {
  if (freeRecords == nullptr) {
    void* area = TableMemory(kRecordBlock);
    if (area == nullptr) return nullptr;
    auto* records = static_cast<Allocation*>(area);
    for (std::size_t i = 0; i < kRecordBlock / sizeof(Allocation); ++i) {
      Allocation* record = new (&records[i]) Allocation;
      record->nextFree = freeRecords;
      freeRecords = record;
    }
  }
  Allocation* record = freeRecords;
  freeRecords = record->nextFree;
  return record;
}

void GiveBackRecord(Allocation* record) {
  record->nextFree = freeRecords;
  freeRecords = record;
}

// Points the map slots of [base, base + size) at record (null: clears them). The
// slots exist (MakeSlot ran for them). Under changeLock.
void MapPages(std::uintptr_t base, std::uintptr_t size, Allocation* record) {
  for (std::uintptr_t page = base >> kPageShift; page < (base + size) >> kPageShift; ++page)
    FindSlot(page)->store(record, std::memory_order_release);
}

struct Extent {
  std::uintptr_t base = 0;
  std::uintptr_t size = 0;
  Allocation* record = nullptr;
};

// The allocation that holds address, read consistently (base, size, base again),
// or an empty extent. Async-signal-safe.
Extent FindContaining(std::uintptr_t address) {
  std::atomic<Allocation*>* slot = FindSlot(address >> kPageShift);
  if (slot == nullptr) return {};
  Allocation* record = slot->load(std::memory_order_acquire);
  if (record == nullptr) return {};
  std::uintptr_t base = record->base.load(std::memory_order_acquire);
  std::uintptr_t size = record->size.load(std::memory_order_acquire);
  if (base == 0 || record->base.load(std::memory_order_acquire) != base) return {};
  if (address < base || address - base >= size) return {};
  return {base, size, record};
}

int Protection(ULONG flags) {
  if ((flags & PAG_COMMIT) == 0) return PROT_NONE;
  int prot = PROT_NONE;
  if (flags & PAG_READ) prot |= PROT_READ;
  if (flags & PAG_WRITE) prot |= PROT_WRITE;
  if (flags & PAG_EXECUTE) prot |= PROT_EXEC;
  return prot;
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
  void* area = mmap(nullptr, rounded, Protection(flags), MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  const auto start = reinterpret_cast<std::uintptr_t>(area);
  std::lock_guard<std::mutex> guard(changeLock);
  Allocation* record = nullptr;
  bool mapped = start < kUserSpaceEnd && rounded <= kUserSpaceEnd - start;
  for (std::uintptr_t page = start >> kPageShift; mapped && page < (start + rounded) >> kPageShift; ++page)
    mapped = MakeSlot(page) != nullptr;
  if (mapped) record = TakeRecord();
  if (record == nullptr) {
    munmap(area, rounded);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  record->size.store(rounded, std::memory_order_relaxed);
  record->flags.store(flags & (PAG_READ | PAG_WRITE | PAG_EXECUTE | PAG_COMMIT), std::memory_order_relaxed);
  record->accessChanged.store(false, std::memory_order_relaxed);
  record->base.store(start, std::memory_order_release);
  MapPages(start, rounded, record);
  *base = area;
  return NO_ERROR;
}

APIRET DosFreeMem(void* base) {
  const auto address = reinterpret_cast<std::uintptr_t>(base);
  std::lock_guard<std::mutex> guard(changeLock);
  Extent extent = FindContaining(address);
  if (extent.record == nullptr || extent.base != address) return ERROR_INVALID_ADDRESS;
  MapPages(extent.base, extent.size, nullptr);
  extent.record->base.store(0, std::memory_order_release);
  munmap(base, extent.size);
  GiveBackRecord(extent.record);
  return NO_ERROR;
}

bool PlatformIsAllocationBase(const void* address) {
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  return value != 0 && FindContaining(value).base == value;
}

APIRET DosSetMem(void* address, ULONG size, ULONG flags) {
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address) & ~(kPage - 1);
  std::uintptr_t end = reinterpret_cast<std::uintptr_t>(address) + size;
  std::lock_guard<std::mutex> guard(changeLock);
  Extent extent = FindContaining(start);
  if (extent.record == nullptr) return ERROR_INVALID_ADDRESS;
  if (size == 0) return ERROR_INVALID_PARAMETER;
  if (end > extent.base + extent.size) return ERROR_INVALID_ADDRESS;
  end = (end + kPage - 1) & ~(kPage - 1);
  void* pages = reinterpret_cast<void*>(start);
  if ((flags & PAG_DECOMMIT) == 0 && (flags & (PAG_READ | PAG_WRITE | PAG_EXECUTE)) == 0)
    return ERROR_INVALID_PARAMETER;
  // From now on the query asks the maps for this allocation's pages.
  extent.record->accessChanged.store(true, std::memory_order_release);
  if ((flags & PAG_DECOMMIT) != 0) {
    mprotect(pages, end - start, PROT_NONE);
    madvise(pages, end - start, MADV_DONTNEED);
    return NO_ERROR;
  }
  return mprotect(pages, end - start, Protection(flags | PAG_COMMIT)) == 0 ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

APIRET DosQueryMem(const void* address, ULONG* size, ULONG* flags) {
  if (size == nullptr || flags == nullptr) return ERROR_INVALID_PARAMETER;
  std::uintptr_t value = reinterpret_cast<std::uintptr_t>(address);
  if (value < kLowestAddress || value >= kUserSpaceEnd) return ERROR_INVALID_ADDRESS;
  std::uintptr_t page = value & ~(kPage - 1);
  Extent extent = FindContaining(value);
  if (extent.record == nullptr) return QueryMaps(page, size, flags);
  std::uintptr_t end = extent.base + extent.size;
  ULONG allocated = extent.record->flags.load(std::memory_order_relaxed);
  ULONG access = allocated & (PAG_READ | PAG_WRITE | PAG_EXECUTE);
  ULONG pageFlags = (allocated & PAG_COMMIT) != 0 && access != 0 ? access | PAG_COMMIT : 0;
  ULONG run = Cap(end - page, *size);
  if (extent.record->accessChanged.load(std::memory_order_acquire)) {
    // The pages' access may differ from the allocation's: the maps know it.
    ULONG mapsRun = *size;
    ULONG mapsFlags = 0;
    if (QueryMaps(page, &mapsRun, &mapsFlags) == NO_ERROR && (mapsFlags & PAG_FREE) == 0) {
      pageFlags = mapsFlags & ~PAG_BASE;
      run = Cap(end - page, mapsRun);
    }
  }
  *flags = pageFlags | (page == extent.base ? PAG_BASE : 0);
  *size = run;
  return NO_ERROR;
}

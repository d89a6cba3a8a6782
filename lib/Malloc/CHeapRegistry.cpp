/*
 * Hands out heap blocks and keeps their addresses and sizes in one map, which decides whether a
 * later call may touch the heap. Reallocation, release and measuring first look the address up,
 * and an unknown one is turned away before realloc or free sees it. The object itself has no data:
 * map and mutex are one state shared by the process.
 */
#include "lib/Malloc/CHeapRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "platform/memory.h"

namespace {

struct Registry {
  mutable std::mutex lock;
  std::unordered_map<std::uintptr_t, std::size_t> blocks;  // address -> size
};

Registry& Blocks() {
  static Registry* registry = new Registry;  // never destroyed: blocks may be released during exit
  return *registry;
}

std::uintptr_t Key(const void* block) { return reinterpret_cast<std::uintptr_t>(block); }

}  // namespace

CHeapRegistry& CHeapRegistry::Instance() {
  static CHeapRegistry instance;
  return instance;
}

void* CHeapRegistry::Allocate(std::size_t size) {
  if (PlatformAllocationShouldFail(size)) return nullptr;
  Registry& r = Blocks();
  std::lock_guard<std::mutex> guard(r.lock);
  void* block = std::malloc(size);
  if (block == nullptr) return nullptr;
  try {
    r.blocks[Key(block)] = size;
  } catch (const std::bad_alloc&) {
    // A block that cannot be recorded could never be released, so it goes back at once.
    std::free(block);
    return nullptr;
  }
  return block;
}

CHeapRegistry::Outcome CHeapRegistry::Reallocate(void* block, std::size_t size, void** result) {
  Registry& r = Blocks();
  // The lock spans realloc and the re-keying: once realloc has freed the old address, another
  // thread's Allocate could get that address while its old entry is still there.
  std::lock_guard<std::mutex> guard(r.lock);
  auto entry = r.blocks.find(Key(block));
  if (entry == r.blocks.end()) return Outcome::kUnknown;
  if (PlatformAllocationShouldFail(size)) return Outcome::kFailed;
  void* moved = std::realloc(block, size);
  if (moved == nullptr) return Outcome::kFailed;
  // The entry's node is re-keyed, not allocated anew: recording the moved block
  // cannot fail once the heap has moved it.
  auto node = r.blocks.extract(entry);
  node.key() = Key(moved);
  node.mapped() = size;
  r.blocks.insert(std::move(node));
  *result = moved;
  return Outcome::kDone;
}

bool CHeapRegistry::Release(void* block) {
  Registry& r = Blocks();
  std::lock_guard<std::mutex> guard(r.lock);
  auto entry = r.blocks.find(Key(block));
  if (entry == r.blocks.end()) return false;
  r.blocks.erase(entry);
  std::free(block);
  return true;
}

std::size_t CHeapRegistry::SizeOf(const void* block) const {
  Registry& r = Blocks();
  std::lock_guard<std::mutex> guard(r.lock);
  auto entry = r.blocks.find(Key(block));
  // A registered block of 0 bytes gives 0 too.
  return entry == r.blocks.end() ? 0 : entry->second;
}

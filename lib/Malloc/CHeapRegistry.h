// The heap blocks the allocator has handed out. Only a block the registry holds is
// reallocated, measured or released, so a pointer that did not come from the
// allocator (a stack address, an unmapped address, a pointer into a block, a block
// released before) never reaches the heap. Thread-safe (one mutex); not for use
// inside a signal handler.
#pragma once

#include <cstddef>

class CHeapRegistry {
public:
  // The registry of the process.
  static CHeapRegistry& Instance();

  // A new registered block of size bytes (the heap's block for 0 bytes too), or
  // null when the heap - or the layer's failure hook - refuses.
  void* Allocate(std::size_t size);

  enum class Outcome { kDone, kUnknown, kFailed };
  // Reallocates a registered block; *result is the new block on kDone. kUnknown:
  // block is not registered. kFailed: the heap refused, block stays as it was.
  Outcome Reallocate(void* block, std::size_t size, void** result);

  // Releases a registered block; false when it is not registered.
  bool Release(void* block);

  // The size a registered block was given, 0 when it is not registered.
  std::size_t SizeOf(const void* block) const;
};

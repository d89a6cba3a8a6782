// The allocator's entry points and its plain mode. "The heap recognises the
// block" means: the block registry holds it.
#include "lib/Malloc/TgMalloc.h"

#include <atomic>
#include <cstdint>

#include "lib/Malloc/CHeapRegistry.h"
#include "lib/Malloc/TgMemBlock.h"
#include "lib/Malloc/TgMemDebug.h"
#include "lib/Malloc/TgMemList.h"
#include "lib/Malloc/TgOutOfMemory.h"
#include "lib/Malloc/TgTones.h"
#include "lib/Trap/CTrapFrame.h"

namespace {

std::atomic<ULONG> memDebug{0};

void WarnWildPointer() { TgPlayRisingTones(2500); }

[[noreturn]] void RaiseOutOfMemory(void* old, ULONG length) {
  TgRaiseOutOfMemory({reinterpret_cast<std::uintptr_t>(old), length});
}

// A fresh block; raises the out-of-memory exception for a non-zero length.
void* FreshBlock(void* old, ULONG length) {
  void* block = CHeapRegistry::Instance().Allocate(length);
  if (block == nullptr && length != 0) RaiseOutOfMemory(old, length);
  return block;
}

}  // namespace

void* _TgMalloc(void* old, ULONG length) {
  CTrapFrame frame("_TgMalloc", 0, 0, reinterpret_cast<std::uintptr_t>(old), length);
  if (TgIsNullish(old)) return FreshBlock(old, length);
  if (length == 0) {
    void* block = old;
    _TgFree(&block);  // a pointer the allocator does not know is left alone
    return nullptr;
  }
  void* moved = nullptr;
  switch (CHeapRegistry::Instance().Reallocate(old, length, &moved)) {
    case CHeapRegistry::Outcome::kDone: return moved;
    case CHeapRegistry::Outcome::kFailed: RaiseOutOfMemory(old, length);
    case CHeapRegistry::Outcome::kUnknown: break;
  }
  WarnWildPointer();
  return FreshBlock(old, length);
}

void _TgFree(void* addressOfPointer) {
  if (addressOfPointer == nullptr) return;
  void** variable = static_cast<void**>(addressOfPointer);
  if (TgIsNullish(*variable)) {
    *variable = nullptr;
    return;
  }
  // Releasing a pointer the allocator did not hand out stays silent.
  if (CHeapRegistry::Instance().Release(*variable)) *variable = nullptr;
}

void* TgMalloc(void* old, ULONG length) {
  CTrapFrame frame("TgMalloc", 0, 0, reinterpret_cast<std::uintptr_t>(old), length);
  const ULONG debug = memDebug.load();
  if (debug == 0) return _TgMalloc(old, length);
  if (length > kTgMaxDebugLength) TgRaiseOutOfMemory({reinterpret_cast<std::uintptr_t>(old), length, debug});
  CMemLock lock(true);
  void* result = _TgMallocDebug(old, length);
  _TgMemListInsert(result);
  if (_TgMemLogOn()) _TgMemLogAppend(result);
  return result;
}

void TgFree(void* addressOfPointer) {
  if (memDebug.load() == 0) {
    _TgFree(addressOfPointer);
    return;
  }
  CMemLock lock(false);
  _TgFreeDebug(addressOfPointer);
}

void TgSetMemDebug(ULONG on) { memDebug.store(on); }

ULONG TgGetMemDebug() { return memDebug.load(); }

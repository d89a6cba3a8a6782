// The allocator in plain mode. "The heap recognises the block" means: the block
// registry holds it.
#include "lib/Malloc/TgMalloc.h"

#include <atomic>
#include <cstdint>

#include "lib/Malloc/CHeapRegistry.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/exceptions.h"
#include "platform/info.h"

namespace {

std::atomic<ULONG> memDebug{0};

constexpr std::uintptr_t kLastNullish = 16;

bool IsNullish(const void* p) { return reinterpret_cast<std::uintptr_t>(p) <= kLastNullish; }

void WarnWildPointer() {
  for (ULONG frequency = 1000; frequency <= 2500; frequency += 500) DosBeep(frequency, 50);
}

void RaiseOutOfMemory(void* old, ULONG length) {
  EXCEPTIONREPORTRECORD report{};
  report.ExceptionNum = XCPT_OUT_OF_MEMORY;
  report.fHandlerFlags = EH_NONCONTINUABLE;
  report.NestedExceptionReportRecord = nullptr;
  report.ExceptionAddress = nullptr;
  report.cParameters = 2;
  report.ExceptionInfo[0] = reinterpret_cast<std::uintptr_t>(old);
  report.ExceptionInfo[1] = length;
  DosRaiseException(&report);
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
  if (IsNullish(old)) return FreshBlock(old, length);
  if (length == 0) {
    void* block = old;
    _TgFree(&block);  // a pointer the allocator does not know is left alone
    return nullptr;
  }
  void* moved = nullptr;
  switch (CHeapRegistry::Instance().Reallocate(old, length, &moved)) {
    case CHeapRegistry::Outcome::kDone:
      return moved;
    case CHeapRegistry::Outcome::kFailed:
      RaiseOutOfMemory(old, length);
      return nullptr;
    case CHeapRegistry::Outcome::kUnknown:
      break;
  }
  WarnWildPointer();
  return FreshBlock(old, length);
}

void _TgFree(void* addressOfPointer) {
  if (addressOfPointer == nullptr) return;
  void** variable = static_cast<void**>(addressOfPointer);
  if (IsNullish(*variable)) {
    *variable = nullptr;
    return;
  }
  // Releasing a pointer the allocator did not hand out stays silent.
  if (CHeapRegistry::Instance().Release(*variable)) *variable = nullptr;
}

// The debug mode is not built yet: with the switch on, blocks still come from the
// plain mode, so they are released correctly whichever way the switch stands.
void* TgMalloc(void* old, ULONG length) {
  CTrapFrame frame("TgMalloc", 0, 0, reinterpret_cast<std::uintptr_t>(old), length);
  return _TgMalloc(old, length);
}

void TgFree(void* addressOfPointer) { _TgFree(addressOfPointer); }

void TgSetMemDebug(ULONG on) { memDebug.store(on); }

ULONG TgGetMemDebug() { return memDebug.load(); }

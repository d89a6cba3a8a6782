// The debug mode's allocation and release of blocks.
#include <algorithm>
#include <cstdint>

#include "lib/Malloc/CHeapRegistry.h"
#include "lib/Malloc/TgMemBlock.h"
#include "lib/Malloc/TgMemDebug.h"
#include "lib/Malloc/TgMemList.h"
#include "lib/Malloc/TgOutOfMemory.h"
#include "lib/Trap/CRecoveryGuard.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/info.h"
#include "platform/memory.h"

namespace {

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Needs stamp, check and length already set, since the pattern is read from the header. For length
// 100 in 4096 bytes the guard starts at offset 116 and is 3980 bytes long; for length 4080 it is
// empty.
void FillGuard(SMemHead* head) {
  unsigned char* end = TgCallerBytes(head) + head->length;
  TgMemFill(end, head->allocSize - kTgMemHeadSize - head->length, head, kTgMemPatternSize);
}

}  // namespace

SBlockView TgViewBlock(const void* p) {
  SBlockView view{0, 0xFFFFFFFFu, 0, nullptr};
  const void* header = TgHeaderAddress(p);
  view.rc = DosQueryMem(header, &view.size, &view.flags);
  if (view.rc != NO_ERROR) {
    view.flags = 0;
    return view;
  }
  constexpr ULONG kUsable = PAG_COMMIT | PAG_READ | PAG_WRITE;
  if ((view.flags & kUsable) != kUsable || !PlatformIsAllocationBase(header)) return view;
  auto* head = static_cast<SMemHead*>(const_cast<void*>(header));
  // The size comparison comes first: it rules out an allocSize below 16, for which the subtraction
  // would wrap.
  if (head->allocSize == view.size && head->length <= head->allocSize - kTgMemHeadSize) view.head = head;
  return view;
}

SMemHead* AllocMem(ULONG length, std::size_t allocationSize) {
  // The trap report keeps 32 bits of each value: a size past them is shown as
  // 0xFFFFFFFF, not as its low bits (a length near 4 GiB would read as 4096).
  const std::uintptr_t shownSize = std::min<std::size_t>(allocationSize, 0xFFFFFFFFu);
  CTrapFrame tf("AllocMem", length, shownSize, 0, 0);
  const ULONG available = TgMemAvail();
  void* base = nullptr;
  // available has 32 bits, so a size that passes this test fits the cast; a larger one would be
  // cut to its low bits.
  if (available >= allocationSize &&
      DosAllocMem(&base, static_cast<ULONG>(allocationSize), PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR)
    base = nullptr;
  if (base == nullptr) {
    if (allocationSize == 0) return nullptr;
    _TgDropMemLock();
    TgRaiseOutOfMemory({0, length, shownSize, available});
  }
  auto* head = static_cast<SMemHead*>(base);
  head->length = length;
  head->allocSize = static_cast<ULONG>(allocationSize);
  DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &head->stamp, sizeof head->stamp);
  head->check = length + head->allocSize + head->stamp;
  return head;
}

void* _TgMallocDebug(void* old, ULONG length) {
  CTrapFrame tf("_TgMallocDebug", 0, 0, Address(old), length);
  if (TgIsNullish(old)) old = nullptr;
  const std::size_t size = TgAllocationSize(length);
  SMemHead* block = nullptr;
  if (old != nullptr) {
    const SBlockView view = TgViewBlock(old);
    // ERROR_INVALID_PARAMETER goes on so that length 0 still reaches _TgFreeDebug and its report;
    // for other lengths the null head ends the call below.
    if (view.rc != NO_ERROR && view.rc != ERROR_INVALID_PARAMETER) return nullptr;
    if (length == 0) {
      _TgFreeDebug(&old);  // also reports memory the allocator did not hand out
      return nullptr;
    }
    SMemHead* head = view.head;
    if (head == nullptr) return nullptr;  // foreign: its bytes are not touched
    const ULONG oldLength = head->length;
    // Lengths 100 and 200 both round up to 4096, so the caller's pointer stays valid; check is
    // left as it was and still reflects the length at allocation.
    if (size == head->allocSize) {
      if (oldLength > length) TgMemSet(static_cast<unsigned char*>(old) + length, 0xFF, oldLength - length);
      head->length = length;
      block = head;
    } else {
      // Widened to 64 bits because doubling 3 GiB would wrap to 2 GiB. A size between the free
      // memory and twice that passes here, and AllocMem then raises the exception.
      if (size > 2 * std::uint64_t{TgMemAvail()}) return nullptr;
      block = AllocMem(length, size);
      TgMemMove(TgCallerBytes(block), old, std::min(oldLength, length));
      // Only after the copy, as this gives up the old bytes; it also checks the old guard.
      _TgFreeDebug(&old);
      if (length > oldLength) TgMemSet(TgCallerBytes(block) + oldLength, 0xFF, length - oldLength);
    }
  } else if (length != 0) {
    block = AllocMem(length, size);
    TgMemSet(TgCallerBytes(block), 0xFF, length);
  }
  if (block == nullptr) return nullptr;
  FillGuard(block);
  return TgCallerBytes(block);
}

void _TgFreeDebug(void* addressOfPointer) {
  CTrapFrame tf("_TgFreeDebug");
  if (addressOfPointer == nullptr) return;
  void** variable = static_cast<void**>(addressOfPointer);
  void* p = *variable;
  if (TgIsNullish(p)) {
    *variable = nullptr;
    return;
  }
  // Unlisted first, whatever the check finds: TgClearDebugMem takes entry 0 until the list is
  // empty and would otherwise loop on a block that cannot be released.
  _TgMemListRemove(p);
  TgQueryMem(p, "_TgFreeDebug");
  const void* header = TgHeaderAddress(p);
  if (PlatformIsAllocationBase(header)) {
    CRecoveryGuard guard;
    // A trap while freeing jumps back here with a non-zero value, so the free is not retried and
    // the variable is still cleared.
    if (TG_RECOVERY_POINT(guard) == 0) DosFreeMem(const_cast<void*>(header));
  } else {
    // A block of the plain mode, released in this mode: the plain mode takes it
    // back. Any other pointer is left alone.
    CHeapRegistry::Instance().Release(p);
  }
  *variable = nullptr;
}

void* TgBigMalloc(void* old, ULONG length) {
  CTrapFrame tf("TgBigMalloc");
  CMemLock lock(true);
  return _TgMallocDebug(old, length);
}

void TgBigFree(void* addressOfPointer) {
  CTrapFrame tf("TgBigFree");
  // A release does not create the lock; an allocation does that.
  CMemLock lock(false);
  _TgFreeDebug(addressOfPointer);
}

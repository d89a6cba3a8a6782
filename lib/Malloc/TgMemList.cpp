// The allocator lock, the live-block list and the allocation log of the debug mode.
// Both lists live in the standard heap directly (not through TgMalloc): they are
// the allocator's own bookkeeping.
#include "lib/Malloc/TgMemList.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/Malloc/TgMemDebug.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/critsec.h"
#include "platform/mutex.h"

namespace {

constexpr ULONG kLockWaitMs = 60000;

std::atomic<HMTX> memLock{0};
// Holds of the calling thread on the allocator lock, so that an exception that
// leaves by a jump (a recovery guard) does not strand the lock.
thread_local ULONG heldLevels = 0;

struct SPointerArray {
  void** entries = nullptr;
  ULONG count = 0;
};
SPointerArray liveBlocks;
SPointerArray allocationLog;
std::atomic<ULONG> logSwitch{0};

// Resizes the array to newCount entries; false (array unchanged) when the heap
// refuses. Count 0 frees it.
bool Resize(SPointerArray& array, ULONG newCount) {
  if (newCount == 0) {
    std::free(array.entries);
    array.entries = nullptr;
    array.count = 0;
    return true;
  }
  void* grown = std::realloc(array.entries, sizeof(void*) * newCount);
  if (grown == nullptr) return false;
  array.entries = static_cast<void**>(grown);
  return true;
}

}  // namespace

CMemLock::CMemLock(bool create) : m_held(false) {
  HMTX handle = memLock.load();
  if (handle == 0 && create) {
    // One creation, also when two threads make their first allocation at once.
    DosEnterCritSec();
    handle = memLock.load();
    if (handle == 0) {
      HMTX made = 0;
      if (DosCreateMutexSem(nullptr, &made, 0, true) == NO_ERROR) {
        memLock.store(made);
        m_held = true;
      }
    }
    DosExitCritSec();
    if (m_held) {
      ++heldLevels;
      return;
    }
  }
  if (handle != 0 && DosRequestMutexSem(handle, kLockWaitMs) == NO_ERROR) {
    m_held = true;
    ++heldLevels;
  }
}

CMemLock::~CMemLock() {
  if (!m_held || heldLevels == 0) return;  // dropped before an exception
  --heldLevels;
  DosReleaseMutexSem(memLock.load());
}

void _TgDropMemLock() {
  for (; heldLevels > 0; --heldLevels) DosReleaseMutexSem(memLock.load());
}

void _TgCloseMemLock() {
  HMTX handle = memLock.load();
  if (handle != 0) DosCloseMutexSem(handle);
}

ULONG _FindBinInList(void* const* list, ULONG count, const void* key) {
  CTrapFrame tf("_FindBinInList");
  if (list == nullptr || count == 0) return 0;
  const auto k = reinterpret_cast<std::uintptr_t>(key);
  auto compare = [&](ULONG at) {
    const auto entry = reinterpret_cast<std::uintptr_t>(list[at]);
    return k > entry ? 1 : (k < entry ? -1 : 0);
  };
  ULONG low = 0;
  ULONG high = count;
  ULONG previous = 0;
  ULONG middle = count / 2;
  int d = compare(middle);
  while (d != 0 && middle != previous) {
    previous = middle;
    if (d > 0)
      low = middle;
    else
      high = middle;
    middle = (low + high) / 2;
    d = compare(middle);
  }
  return d > 0 ? middle + 1 : middle;
}

void _TgMemListInsert(void* block) {
  if (block == nullptr) return;
  SPointerArray& list = liveBlocks;
  ULONG at = _FindBinInList(list.entries, list.count, block);
  if (at < list.count && list.entries[at] == block) return;
  // When the heap cannot grow the list, the block works on unlisted (it is then
  // not reported as a leak).
  if (!Resize(list, list.count + 1)) return;
  std::memmove(list.entries + at + 1, list.entries + at, sizeof(void*) * (list.count - at));
  list.entries[at] = block;
  ++list.count;
}

bool _TgMemListRemove(const void* block) {
  SPointerArray& list = liveBlocks;
  ULONG at = _FindBinInList(list.entries, list.count, block);
  if (at >= list.count || list.entries[at] != block) return false;
  std::memmove(list.entries + at, list.entries + at + 1, sizeof(void*) * (list.count - at - 1));
  --list.count;
  list.entries[list.count] = reinterpret_cast<void*>(~std::uintptr_t{0});
  Resize(list, list.count);  // a shrink the heap refuses keeps the larger array
  return true;
}

ULONG _TgMemListCount() { return liveBlocks.count; }

void* _TgMemListEntry(ULONG index) { return liveBlocks.entries[index]; }

bool _TgMemLogOn() { return logSwitch.load() != 0; }

void _TgMemLogAppend(void* result) {
  if (!Resize(allocationLog, allocationLog.count + 1)) return;  // not logged
  allocationLog.entries[allocationLog.count++] = result;
}

ULONG _TgMemLogCount() { return allocationLog.count; }

void* _TgMemLogEntry(ULONG index) { return allocationLog.entries[index]; }

void TgSetMemLog(ULONG on) {
  CTrapFrame tf("TgSetMemLog");
  logSwitch.store(on);
}

// Under the allocator lock when it exists, so that a thread appending at this
// moment does not write into the freed array.
void TgFreeMemLog() {
  CTrapFrame tf("TgFreeMemLog");
  CMemLock lock(false);
  Resize(allocationLog, 0);
}

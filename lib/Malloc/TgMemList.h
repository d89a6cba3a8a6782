// The debug mode's process-wide state: the allocator lock, the live-block list and
// the allocation log. The lists change only under the allocator lock (or, once the
// lock is closed or a wait for it timed out, without it).
#pragma once

#include "platform/types.h"

// A hold on the allocator lock for a scope. create: a lock that does not exist yet
// is created, owned by the caller (TgMalloc, TgBigMalloc); otherwise it is
// requested with a time-out of 60000 ms. A request that fails (time-out, a closed
// lock) leaves the caller working without it.
class CMemLock {
public:
  explicit CMemLock(bool create);
  ~CMemLock();
  CMemLock(const CMemLock&) = delete;
  CMemLock& operator=(const CMemLock&) = delete;

private:
  bool m_held;
};

// Lets go of every hold the calling thread has on the allocator lock: before an
// exception that never returns to the holders' scopes.
void _TgDropMemLock();

// Closes the allocator lock (TgClearDebugMem). It is not created again: later
// requests fail and run without it.
void _TgCloseMemLock();

// The live-block list: caller pointers sorted by ascending address, the array
// reallocated to exactly count entries at every change. Insert lists a pointer
// that is not null and not listed yet; Remove returns whether it was listed.
void _TgMemListInsert(void* block);
bool _TgMemListRemove(const void* block);
ULONG _TgMemListCount();
void* _TgMemListEntry(ULONG index);  // index below the count

// The allocation log.
bool _TgMemLogOn();
void _TgMemLogAppend(void* result);
ULONG _TgMemLogCount();
void* _TgMemLogEntry(ULONG index);  // index below the count

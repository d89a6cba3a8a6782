// The clean-up table: one slot per thread number, each pointing to that thread's
// list block (a header with the entry count, then the entries in the order of
// addition). Blocks come from the system in whole pages and move to a larger
// block only when the list crosses a page boundary. One mutex, created on first
// use under the critical section, guards the table and all lists.
#include "lib/Thread/TgCleanup.h"

#include <atomic>
#include <cstring>

#include "lib/Malloc/TgOutOfMemory.h"
#include "lib/Thread/CMustComplete.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/critsec.h"
#include "platform/memory.h"
#include "platform/mutex.h"
#include "platform/process.h"

namespace {

struct alignas(SCleanup) SListHeader {
  ULONG count;
  const void* owner;  // the exit guard of the thread that made the list
};

constexpr std::size_t kHeaderBytes = sizeof(SListHeader);
constexpr ULONG kMemoryFlags = PAG_COMMIT | PAG_READ | PAG_WRITE;

std::atomic<bool> lockCreated{false};
HMTX tableLock = 0;
// The table lies in the program's zeroed data (no mapping at the first entry);
// table points to it while any list is in use.
SListHeader* tableStorage[PLATFORM_MAX_THREADS];
SListHeader** table = nullptr;
ULONG listsInUse = 0;

std::atomic<bool> ending[PLATFORM_MAX_THREADS];

SCleanup* Entries(SListHeader* list) {
  return reinterpret_cast<SCleanup*>(reinterpret_cast<char*>(list) + kHeaderBytes);
}

ULONG PagesFor(ULONG entries) {
  std::size_t bytes = kHeaderBytes + entries * sizeof(SCleanup);
  return static_cast<ULONG>((bytes + PLATFORM_PAGE_SIZE - 1) / PLATFORM_PAGE_SIZE);
}

void* AllocatePages(std::size_t bytes) {
  void* block = nullptr;
  if (DosAllocMem(&block, static_cast<ULONG>(bytes), kMemoryFlags) != NO_ERROR) return nullptr;
  return block;
}

void RequestLock() {
  APIRET rc;
  do {
    // An owner that died holding it has been made consistent: ask again.
    rc = DosRequestMutexSem(tableLock, SEM_INDEFINITE_WAIT);
  } while (rc == ERROR_SEM_OWNER_DIED);
}

// The table lock for one scope. It is held inside a must-complete section of its
// own, from before the wait to after the release: the lists change in
// destructors, which an end of the thread from outside must not unwind, and no
// held-back signal arrives while the lock is held. With create set a missing lock
// is created (owned at once); without it, or when it cannot be created, there is
// no lock and then no table: the object tests false and the section is left at
// once.
class CTableLock {
public:
  explicit CTableLock(bool create) : m_held(Obtain(create)) {
    if (!m_held) m_section.Leave();
  }
  ~CTableLock() {
    if (m_held) DosReleaseMutexSem(tableLock);
  }  // then m_section leaves
  CTableLock(const CTableLock&) = delete;
  CTableLock& operator=(const CTableLock&) = delete;

  explicit operator bool() const { return m_held; }

private:
  static bool Obtain(bool create) {
    if (!lockCreated.load(std::memory_order_acquire)) {
      if (!create) return false;
      DosEnterCritSec();
      if (!lockCreated.load(std::memory_order_relaxed)) {
        const bool created = DosCreateMutexSem(nullptr, &tableLock, 0, true) == NO_ERROR;
        if (created) lockCreated.store(true, std::memory_order_release);
        DosExitCritSec();
        return created;
      }
      DosExitCritSec();
    }
    RequestLock();
    return true;
  }

  CMustComplete m_section;  // first: entered before the wait, left after the release
  bool m_held;
};

bool ValidNumber(ULONG number) { return number != 0 && number < PLATFORM_MAX_THREADS; }

// Takes the thread's list out of the table (releasing the table when no list is
// left) and returns it; null when the thread has none, or when owner is given and
// the list is not its.
SListHeader* DetachList(ULONG number, const void* owner = nullptr) {
  const CTableLock lock(false);
  if (!lock) return nullptr;
  SListHeader* list = nullptr;
  if (table != nullptr && ValidNumber(number) && table[number] != nullptr &&
      (owner == nullptr || table[number]->owner == owner)) {
    list = table[number];
    table[number] = nullptr;
    if (--listsInUse == 0) table = nullptr;
  }
  return list;
}

// Runs a detached list newest first and frees it, also when a callback throws.
void RunList(SListHeader* list, ULONG reason) {
  struct CFreeBlock {
    SListHeader* block;
    ~CFreeBlock() { DosFreeMem(block); }
  } release{list};
  SCleanup* entries = Entries(list);
  for (ULONG i = list->count; i-- > 0;) {
    const SCleanup entry = entries[i];
    if (entry.callback != nullptr) entry.callback(reason, entry.data, entry.extra);
  }
}

// A thread that ends with entries still listed without having run them: its list
// runs at its exit, so that no later thread with the same number inherits them.
// The first thread is left to the process exit hook. A thread whose number was
// given back before its exit runs nothing: the slot may be another thread's now.
class CThreadExitGuard {
public:
  void Arm(ULONG number) {
    m_number = number;
    m_armed = true;
  }
  void Disarm() { m_armed = false; }
  ~CThreadExitGuard() {
    if (!m_armed || m_number == 1) return;
    m_armed = false;
    if (SListHeader* list = DetachList(m_number, this)) RunList(list, 1);
  }

private:
  ULONG m_number = 0;
  bool m_armed = false;
};

CThreadExitGuard& ExitGuard() {
  thread_local CThreadExitGuard guard;
  return guard;
}

// The growth step of a list: a block with room for one entry more. That is list
// itself while the next entry fits its pages; else a block of the pages count + 1
// entries take, holding list's header and entries (list is freed), or for no list
// a new empty one, owned by this thread's exit guard. Null when no block can be
// had: list is then left whole, as it was, in the table.
SListHeader* ListWithRoom(SListHeader* list) {
  const ULONG count = list != nullptr ? list->count : 0;
  if (list != nullptr && PagesFor(count + 1) == PagesFor(count)) return list;
  auto* larger = static_cast<SListHeader*>(AllocatePages(PagesFor(count + 1) * PLATFORM_PAGE_SIZE));
  if (larger == nullptr) return nullptr;
  if (list != nullptr) {
    std::memcpy(larger, list, kHeaderBytes + count * sizeof(SCleanup));
    DosFreeMem(list);
  } else {
    larger->count = 0;
    larger->owner = &ExitGuard();
    ++listsInUse;
  }
  return larger;
}

// Under the table lock: appends added to the list of thread number, making the
// table and the list as needed. Null when number is no thread number, and null
// with exhausted set when there is no memory for them.
SCleanup* AppendEntry(ULONG number, const SCleanup& added, bool& exhausted) {
  if (!ValidNumber(number)) return nullptr;
  if (table == nullptr) table = tableStorage;
  SListHeader* list = table != nullptr ? ListWithRoom(table[number]) : nullptr;
  if (list == nullptr) {
    exhausted = true;
    return nullptr;
  }
  table[number] = list;
  SCleanup* entry = &Entries(list)[list->count];
  *entry = added;
  ++list->count;
  return entry;
}

}  // namespace

ULONG TgGetThreadID() {
  CTrapFrame tf("TgGetThreadID");
  // The number alone, without the rest of the thread's information block (its
  // priority costs a system call, and this runs for every clean-up entry).
  return PlatformThreadNumber();
}

SCleanup* TgAddCleanup(TgCleanupFn callback, std::uintptr_t data, std::uintptr_t extra) {
  ULONG number = 0;
  SCleanup* entry = nullptr;
  bool exhausted = false;
  {
    const CTableLock lock(true);
    exhausted = !lock;
    if (lock) {
      number = TgGetThreadID();
      entry = AppendEntry(number, SCleanup{callback, data, extra}, exhausted);
      // A table that was made for this call but got no list goes again.
      if (table != nullptr && listsInUse == 0) table = nullptr;
    }
  }
  if (entry != nullptr) ExitGuard().Arm(number);
  if (exhausted) TgRaiseOutOfMemory({});  // as the library allocator reports it
  return entry;
}

namespace {

// Removes the oldest matching entry; true when there was one.
bool RemoveEntry(TgCleanupFn callback, std::uintptr_t data, std::uintptr_t extra) {
  bool emptied = false;
  bool removed = false;
  {
    const CTableLock lock(false);
    if (!lock) return false;
    const ULONG number = TgGetThreadID();
    if (table == nullptr || !ValidNumber(number) || table[number] == nullptr) return false;
    SListHeader* list = table[number];
    SCleanup* entries = Entries(list);
    for (ULONG i = 0; i < list->count; ++i) {
      const SCleanup& e = entries[i];
      if (e.callback != callback || (data != 0 && e.data != data) || (extra != 0 && e.extra != extra)) continue;
      std::memmove(&entries[i], &entries[i + 1], (list->count - i - 1) * sizeof(SCleanup));
      if (--list->count == 0) {
        DosFreeMem(list);
        table[number] = nullptr;
        --listsInUse;
        emptied = true;
      }
      removed = true;
      break;
    }
  }
  if (emptied) ExitGuard().Disarm();
  return removed;
}

}  // namespace

void TgRemoveCleanup(TgCleanupFn callback, std::uintptr_t data, std::uintptr_t extra) {
  RemoveEntry(callback, data, extra);
}

void TgRunCleanup(const SCleanup& finalEntry, ULONG reason) {
  const SCleanup last = finalEntry;
  const ULONG number = TgGetThreadID();
  SListHeader* list = DetachList(number);
  ExitGuard().Disarm();
  if (list != nullptr) RunList(list, reason);
  if (last.callback != nullptr) last.callback(reason, last.data, last.extra);
}

void TgSetThreadEnding(ULONG threadNumber, bool isEnding) {
  if (!ValidNumber(threadNumber)) return;
  CMustComplete section;
  ending[threadNumber].store(isEnding);
}

bool TgIsThreadEnding() {
  const ULONG number = TgGetThreadID();
  return ValidNumber(number) && ending[number].load();
}

CCleanup::CCleanup(TgCleanupFn callback, std::uintptr_t data, std::uintptr_t extra)
    : m_callback(callback), m_data(data), m_extra(extra), m_listed(false) {
  m_listed = TgAddCleanup(callback, data, extra) != nullptr;
}

CCleanup::~CCleanup() {
  // When the thread's list has run the entry already, it has been released.
  // An entry that never got listed is released here all the same.
  const bool release = m_listed ? RemoveEntry(m_callback, m_data, m_extra) : true;
  if (release && m_callback != nullptr) m_callback(0, m_data, m_extra);
}

ULONG TgQueryCleanupCount() {
  const CTableLock lock(false);
  if (!lock) return 0;
  const ULONG number = TgGetThreadID();
  if (table != nullptr && ValidNumber(number) && table[number] != nullptr) return table[number]->count;
  return 0;
}

ULONG TgQueryCleanupPages() {
  const ULONG count = TgQueryCleanupCount();
  return count == 0 ? 0 : PagesFor(count);
}

bool TgCleanupTableExists() {
  const CTableLock lock(false);
  return lock && table != nullptr;
}

ULONG TgCleanupEntriesPerPage() { return static_cast<ULONG>((PLATFORM_PAGE_SIZE - kHeaderBytes) / sizeof(SCleanup)); }

#include "lib/sort/CSort.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum Outcome { kUndecided, kInside, kFirst, kLast };

constexpr ULONG kPagesPerStep = 128;

LONG Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

}  // namespace

CSort::CSort(ULONG recordSize, ULONG duplicates) : m_recordSize(recordSize), m_duplicates(duplicates) {}

CSort::~CSort() { Clear(); }

// ---- memory -------------------------------------------------------------------

void* CSort::Allocate(ULONG size) { return std::malloc(size); }

void CSort::Release(void* block) { std::free(block); }

template <typename T>
T* CSort::NewObject() {
  void* block = Allocate(sizeof(T));
  if (block == nullptr) throw ULONG{0};
  T* object = new (block) T{};
  object->owner = this;
  return object;
}

// Sets the used size; the capacity becomes used + headroom rounded up to the buffer
// step (one step for 0) when it must grow, or when more than a step would stay free.
void CSort::SetUsed(SSortBuffer* b, ULONG used) {
  const std::uint64_t wanted64 =
      used == 0 ? kBufferStep : (std::uint64_t{used} + kBufferHeadroom + kBufferStep - 1) / kBufferStep * kBufferStep;
  if (wanted64 > 0xFFFFFFFFu) throw ULONG{0};
  const auto wanted = static_cast<ULONG>(wanted64);
  if (wanted > b->capacity || b->capacity - wanted > kBufferStep) {
    char* fresh = static_cast<char*>(Allocate(wanted));
    if (fresh == nullptr) throw ULONG{0};
    if (b->buffer != nullptr) {
      std::memcpy(fresh, b->buffer, b->capacity < wanted ? b->capacity : wanted);
      Release(b->buffer);
    }
    b->buffer = fresh;
    b->capacity = wanted;
  }
  b->used = used;
}

// A smaller used size never fails: when the smaller buffer cannot be had, the
// current one, large enough already, is kept. Records already moved stay valid.
void CSort::Shrink(SSortBuffer* b, ULONG used) noexcept {
  try {
    SetUsed(b, used);
  } catch (ULONG) {
    b->used = used;
  }
}

void CSort::FreeBuffer(SSortBuffer* b) {
  if (b->buffer != nullptr) Release(b->buffer);
  b->~SSortBuffer();
  Release(b);
}

void CSort::Clear() {
  for (ULONG p = 0; p < m_pageCount; ++p) FreeBuffer(PageAt(p));
  if (m_index != nullptr) FreeBuffer(m_index);
  m_index = nullptr;
  m_pageCount = 0;
  m_recordCount = 0;
  m_firstStale = 1;
}

// ---- pages --------------------------------------------------------------------

SSortPage*& CSort::PageAt(ULONG page) const { return reinterpret_cast<SSortPage**>(m_index->buffer)[page]; }

char* CSort::RecordAt(const SSortPage* page, ULONG slot) const {
  return page->buffer + std::size_t{slot} * m_recordSize;
}

const SSortPage* CSort::GetPage(ULONG page) const { return page < m_pageCount ? PageAt(page) : nullptr; }

// 8192 bytes per page, one more 8192 for every 128 pages.
void CSort::AdaptPageLimit() {
  const ULONG limit = kBasePageSize * (m_pageCount / kPagesPerStep);
  m_pageLimit = limit > kBasePageSize ? limit : kBasePageSize;
}

void CSort::InsertPage(ULONG at, SSortPage* page) {
  if (m_index == nullptr) m_index = NewObject<SSortBuffer>();
  SetUsed(m_index, (m_pageCount + 1) * static_cast<ULONG>(sizeof(SSortPage*)));
  auto** pages = reinterpret_cast<SSortPage**>(m_index->buffer);
  std::memmove(pages + at + 1, pages + at, (m_pageCount - at) * sizeof(SSortPage*));
  pages[at] = page;
  ++m_pageCount;
}

// Puts a new page of used bytes at index position at; on failure nothing changes.
void CSort::AddPage(ULONG at, ULONG used) {
  SSortPage* page = NewObject<SSortPage>();
  try {
    InsertPage(at, page);
  } catch (...) {
    FreeBuffer(page);
    throw;
  }
  try {
    SetUsed(page, used);
  } catch (...) {
    RemovePage(at);
    throw;
  }
}

void CSort::RemovePage(ULONG at) {
  auto** pages = reinterpret_cast<SSortPage**>(m_index->buffer);
  SSortPage* gone = pages[at];
  std::memmove(pages + at, pages + at + 1, (m_pageCount - at - 1) * sizeof(SSortPage*));
  --m_pageCount;
  Shrink(m_index, m_pageCount * static_cast<ULONG>(sizeof(SSortPage*)));
  FreeBuffer(gone);
}

// Keeps the first n / 2 records in the page and moves the rest to a new page behind
// it; the vacated bytes are filled with kVacatedFill.
// Nothing changes when the new page cannot be made.
void CSort::SplitPage(ULONG b) {
  AdaptPageLimit();
  const ULONG n = RecordsIn(PageAt(b));
  const ULONG keep = n / 2;
  const ULONG moved = (n - keep) * m_recordSize;
  AddPage(b + 1, moved);
  SSortPage* old = PageAt(b);
  SSortPage* fresh = PageAt(b + 1);
  std::memcpy(fresh->buffer, RecordAt(old, keep), moved);
  std::memset(RecordAt(old, keep), kVacatedFill, moved);
  Shrink(old, keep * m_recordSize);
  fresh->firstRecord = old->firstRecord + keep;
}

void CSort::MarkStale(ULONG page) {
  if (page < m_firstStale) m_firstStale = page;
}

void CSort::RefreshNumbers() {
  ULONG p = m_firstStale > 0 ? m_firstStale - 1 : 0;
  if (p == 0 && m_pageCount > 0) {
    PageAt(0)->firstRecord = 0;
    p = 1;
  }
  for (; p < m_pageCount; ++p) PageAt(p)->firstRecord = PageAt(p - 1)->firstRecord + RecordsIn(PageAt(p - 1));
  m_firstStale = m_pageCount;
}

// ---- search -------------------------------------------------------------------

// A key shorter than a record is read only as far as it goes and sorts before a
// record it begins.
LONG CSort::Compare(const void* key, ULONG keyLength, const void* record) {
  const ULONG n = keyLength < m_recordSize ? keyLength : m_recordSize;
  const int c = std::memcmp(key, record, n);
  if (c != 0) return Sign(c);
  return keyLength < m_recordSize ? -1 : 0;
}

// Compares the key with the first record of a page and, when it is greater and the
// page holds more than one record, with its last record (0 when it lies inside).
LONG CSort::ComparePage(const void* key, ULONG keyLength, ULONG page, int& outcome) {
  const SSortPage* p = PageAt(page);
  const ULONG n = RecordsIn(p);
  const LONG first = Compare(key, keyLength, RecordAt(p, 0));
  if (first > 0 && n > 1) {
    const LONG last = Compare(key, keyLength, RecordAt(p, n - 1));
    if (last < 0) {
      outcome = kInside;
      return 0;
    }
    outcome = kLast;
    return last;
  }
  outcome = kFirst;
  return first;
}

ULONG CSort::Find(const void* key, ULONG keyLength, SSortPos& pos) {
  pos = {0, 0};
  if (m_recordCount == 0) return 0;

  ULONG mid = 0;
  LONG cmp = 0;
  int outcome = kUndecided;
  if (m_pageCount > 1) {
    ULONG low = 0;
    ULONG high = m_pageCount;
    mid = (low + high) / 2;
    cmp = ComparePage(key, keyLength, mid, outcome);
    while (cmp != 0) {
      if (cmp > 0)
        low = mid;
      else
        high = mid;
      const ULONG next = (low + high) / 2;
      if (next == mid) break;
      mid = next;
      cmp = ComparePage(key, keyLength, mid, outcome);
    }
    if (cmp > 0 && mid + 1 < m_pageCount) ++mid;
  }
  pos.page = mid;
  const SSortPage* page = PageAt(mid);
  const ULONG n = RecordsIn(page);

  if (cmp == 0 && m_duplicates == 0 && (outcome == kFirst || outcome == kLast)) {
    pos.slot = outcome == kFirst ? 0 : n - 1;
    return 1;
  }

  ULONG low = 0;
  ULONG high = n;
  ULONG slot = (low + high) / 2;
  LONG c = Compare(key, keyLength, RecordAt(page, slot));
  while (c != 0) {
    if (c > 0)
      low = slot;
    else
      high = slot;
    const ULONG next = (low + high) / 2;
    if (next == slot) break;
    slot = next;
    c = Compare(key, keyLength, RecordAt(page, slot));
  }
  pos.slot = c > 0 ? slot + 1 : slot;
  return c == 0 ? 1 : 0;
}

void* CSort::Get(SSortPos pos) const {
  if (m_pageCount == 0 || pos.page >= m_pageCount) return nullptr;
  return RecordAt(PageAt(pos.page), pos.slot);
}

// Overall number of the first record not less than the key (upper: greater than).
ULONG CSort::LowerBound(const void* key, ULONG keyLength, bool upper) {
  RefreshNumbers();
  auto before = [&](const void* record) {
    const LONG c = Compare(key, keyLength, record);
    return upper ? c < 0 : c <= 0;
  };
  ULONG low = 0;
  ULONG high = m_pageCount;
  while (low < high) {  // first page whose last record is not before the bound
    const ULONG mid = (low + high) / 2;
    const SSortPage* p = PageAt(mid);
    if (before(RecordAt(p, RecordsIn(p) - 1)))
      high = mid;
    else
      low = mid + 1;
  }
  if (low == m_pageCount) return m_recordCount;
  const SSortPage* p = PageAt(low);
  ULONG slotLow = 0;
  ULONG slotHigh = RecordsIn(p);
  while (slotLow < slotHigh) {
    const ULONG mid = (slotLow + slotHigh) / 2;
    if (before(RecordAt(p, mid)))
      slotHigh = mid;
    else
      slotLow = mid + 1;
  }
  return p->firstRecord + slotLow;
}

ULONG CSort::FindFirst(const void* key, ULONG keyLength, ULONG& number) {
  number = LowerBound(key, keyLength, false);
  const void* record = GetByNumber(number);
  return record != nullptr && Compare(key, keyLength, record) == 0 ? 1 : 0;
}

ULONG CSort::FindLast(const void* key, ULONG keyLength, ULONG& number) {
  const ULONG bound = LowerBound(key, keyLength, true);
  const void* record = bound > 0 ? GetByNumber(bound - 1) : nullptr;
  if (record != nullptr && Compare(key, keyLength, record) == 0) {
    number = bound - 1;
    return 1;
  }
  number = bound;
  return 0;
}

ULONG CSort::FindNumber(const void* key, ULONG keyLength) {
  if (m_recordCount == 0) return 0;
  SSortPos pos;
  Find(key, keyLength, pos);
  RefreshNumbers();
  return PageAt(pos.page)->firstRecord + pos.slot;
}

void* CSort::GetByNumber(ULONG number) {
  if (number >= m_recordCount) return nullptr;
  RefreshNumbers();
  ULONG low = 0;
  ULONG high = m_pageCount;  // last page whose first record number is <= number
  while (high - low > 1) {
    const ULONG mid = (low + high) / 2;
    if (PageAt(mid)->firstRecord <= number)
      low = mid;
    else
      high = mid;
  }
  const SSortPage* p = PageAt(low);
  return RecordAt(p, number - p->firstRecord);
}

// ---- changes ------------------------------------------------------------------

ULONG CSort::Insert(const void* key, ULONG keyLength, const void* record) {
  SSortPos pos;
  if (Find(key, keyLength, pos) != 0 && m_duplicates == 0) return 0;
  ULONG b = pos.page;
  ULONG a = pos.slot;

  if (m_pageCount == 0) {
    AddPage(0, 0);
    b = 0;
    a = 0;
  }

  const ULONG n = RecordsIn(PageAt(b));
  // A page of one record (larger than the limit) is not split: half of it would be
  // an empty page.
  if (PageAt(b)->used >= m_pageLimit && n >= 2) {
    SplitPage(b);
    MarkStale(b + 1);
    if (a > n / 2) {
      ++b;
      a -= n / 2;
    }
  }

  SSortPage* page = PageAt(b);
  const ULONG count = RecordsIn(page);
  try {
    SetUsed(page, page->used + m_recordSize);
  } catch (...) {
    if (page->used == 0) RemovePage(b);  // the first page, made for this record
    throw;
  }
  std::memmove(RecordAt(page, a + 1), RecordAt(page, a), std::size_t{count - a} * m_recordSize);
  if (m_recordSize == sizeof(ULONG)) {
    ULONG word;
    std::memcpy(&word, record, sizeof word);
    *reinterpret_cast<ULONG*>(RecordAt(page, a)) = word;
  } else {
    std::memcpy(RecordAt(page, a), record, m_recordSize);
  }
  ++m_recordCount;
  MarkStale(b + 1);
  return 1;
}

ULONG CSort::Remove(const void* key, ULONG keyLength) {
  SSortPos pos;
  if (Find(key, keyLength, pos) == 0) return 0;
  SSortPage* page = PageAt(pos.page);
  const ULONG count = RecordsIn(page);
  std::memmove(RecordAt(page, pos.slot), RecordAt(page, pos.slot + 1),
               std::size_t{count - pos.slot - 1} * m_recordSize);
  Shrink(page, page->used - m_recordSize);
  --m_recordCount;
  if (page->used == 0) {
    RemovePage(pos.page);
    AdaptPageLimit();
  }
  MarkStale(pos.page);
  return 1;
}

void CSort::Append(const void* records, ULONG count) {
  const char* source = static_cast<const char*>(records);
  while (count > 0) {
    SSortPage* last = m_pageCount > 0 ? PageAt(m_pageCount - 1) : nullptr;
    const bool full = last == nullptr || last->used >= m_pageLimit || m_pageLimit - last->used < m_recordSize;
    ULONG room = full ? m_pageLimit / m_recordSize : (m_pageLimit - last->used) / m_recordSize;
    if (room == 0) room = 1;  // a record larger than the page limit gets a page of its own
    const ULONG take = count < room ? count : room;
    ULONG at = 0;
    if (full) {
      AddPage(m_pageCount, take * m_recordSize);
      last = PageAt(m_pageCount - 1);
      last->firstRecord = m_recordCount;
    } else {
      at = last->used;
      SetUsed(last, at + take * m_recordSize);
    }
    std::memcpy(last->buffer + at, source, std::size_t{take} * m_recordSize);
    source += std::size_t{take} * m_recordSize;
    count -= take;
    m_recordCount += take;
  }
  // New pages got their numbers above; pages marked stale before stay marked.
}

CSort& CSort::operator=(const CSort& other) {
  if (this == &other) return *this;
  Clear();
  m_recordSize = other.m_recordSize;
  m_duplicates = other.m_duplicates;
  m_pageLimit = other.m_pageLimit;
  for (ULONG p = 0; p < other.m_pageCount; ++p) {
    const SSortPage* from = other.PageAt(p);
    AddPage(p, from->used);
    SSortPage* to = PageAt(p);
    std::memcpy(to->buffer, from->buffer, from->used);
    to->firstRecord = from->firstRecord;
    m_recordCount += RecordsIn(to);
  }
  m_firstStale = other.m_firstStale;
  return *this;
}

// ---- iteration ----------------------------------------------------------------

void CSort::VisitPage(char*, ULONG, void*) {}

ULONG CSort::TestPage(const SSortBuffer*, void*) { return 0; }

void CSort::ForEachPage(void* arg) {
  for (ULONG p = 0; p < m_pageCount; ++p) VisitPage(PageAt(p)->buffer, PageAt(p)->used, arg);
}

ULONG CSort::TestPages(void* arg) {
  if (m_index == nullptr) return 0;
  ULONG result = TestPage(m_index, arg);
  for (ULONG p = 0; p < m_pageCount && result == 0; ++p) result = TestPage(PageAt(p), arg);
  return result;
}

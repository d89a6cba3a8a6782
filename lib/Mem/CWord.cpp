/*
 * Keeps a word list as two blocks, a pool of entry bytes and an index of 8-byte records pointing
 * into it. An addition appends key and payload to the pool and slips a record in where the binary
 * search says, so sorting moves records, not entry bytes. Deletion drops the record alone; Compact
 * later rewrites the pool from the live records. Compare mode and limit steer the sorted search,
 * so changing them on a filled list can invalidate its order.
 */
#include "lib/Mem/CWord.h"

#include <cstring>

#include "lib/Malloc/TgMalloc.h"
#include "lib/Mem/CString.h"
#include "lib/Thread/CMustComplete.h"
#include "lib/Thread/TgCleanup.h"
#include "lib/Trap/CTrapFrame.h"

namespace {

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

ULONG IndexBytes(ULONG count) { return count * static_cast<ULONG>(sizeof(SWordIndex)); }

ULONG EntryLength(const SWordIndex& record) { return static_cast<ULONG>(record.keyLength) + record.payloadLength; }

}  // namespace

CWord::CWord() {
  CMustComplete section;
  TgAddCleanup(&CWord::ReleaseCallback, Address(this), 0);
}

CWord::CWord(ULONG appendMode) : CWord() { SetAppendMode(appendMode); }

// Delegation registers the object first; once CWord() has returned, the language runs the
// destructor if CopyFrom throws, so the clean-up entry does not outlive the object.
CWord::CWord(const CWord& other) : CWord() { CopyFrom(other); }

CWord& CWord::operator=(const CWord& other) {
  // CopyFrom overwrites m_index without freeing it, hence the Clear first; on self-assignment that
  // Clear would wipe the source.
  if (&other != this) {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

CWord::~CWord() {
  CMustComplete section;
  TgRemoveCleanup(&CWord::ReleaseCallback, Address(this), 0);
  Clear();
}

void CWord::CopyFrom(const CWord& other) {
  // Records hold offsets from the pool's start, not addresses, so they stay valid in the copied
  // pool. Bytes of deleted entries come along, which is why m_deletedBytes is copied too.
  m_pool = other.m_pool;
  if (other.m_count != 0) {
    m_index = static_cast<SWordIndex*>(TgMalloc(nullptr, IndexBytes(other.m_count)));
    if (m_index == nullptr) {  // no block: the copy stays empty
      m_pool.Clear();
      return;
    }
    std::memcpy(m_index, other.m_index, IndexBytes(other.m_count));
  }
  m_count = other.m_count;
  m_compareLimit = other.m_compareLimit;
  m_deletedBytes = other.m_deletedBytes;
  m_compareMode = other.m_compareMode;
  m_appendMode = other.m_appendMode;
  m_lastPosition = other.m_lastPosition;
}

ULONG CWord::Add(const void* key, ULONG keyLength, ULONG payloadLength) {
  CTrapFrame tf("CWord::Add", Address(key), keyLength, payloadLength, 0);
  if (keyLength > kMaxLength || payloadLength > kMaxLength) {
    throw CString("Programmierfehler: CWord-Eintrag zu lang (%lu + %lu Bytes)", static_cast<unsigned long>(keyLength),
                  static_cast<unsigned long>(payloadLength));
  }
  // New bytes land at the old end of the pool: with 10 bytes there, a 3-byte key and a 2-byte
  // payload get offset 10 and leave 15.
  const ULONG offset = m_pool.GetSize();
  const ULONG position = m_appendMode ? m_count : FindInsertPos(key, keyLength);
  const ULONG length = keyLength + payloadLength;
  // Both blocks grow before the index changes: when memory is exhausted the
  // allocator does not come back, and a recovery guard that leaves by a jump
  // then finds the list as it was (with spare room).
  auto* grown = static_cast<SWordIndex*>(TgMalloc(m_index, IndexBytes(m_count + 1)));
  if (grown == nullptr) return m_count;
  m_index = grown;
  m_pool.Add(key, length);
  if (m_pool.GetSize() != offset + length) return m_count;
  std::memmove(m_index + position + 1, m_index + position, IndexBytes(m_count - position));
  SWordIndex& record = m_index[position];
  record.offset = offset;
  record.payloadLength = static_cast<USHORT>(payloadLength);
  record.keyLength = static_cast<USHORT>(keyLength);
  ++m_count;
  return position;
}

char* CWord::GetAt(ULONG position) const {
  if (position >= m_count) return nullptr;
  return m_pool.GetData() + m_index[position].offset;
}

ULONG CWord::GetKeyLength(ULONG position) const { return position < m_count ? m_index[position].keyLength : 0; }

ULONG CWord::GetPayloadLength(ULONG position) const { return position < m_count ? m_index[position].payloadLength : 0; }

int CWord::Compare(const void* key, ULONG keyLength, ULONG position) const {
  const SWordIndex& record = m_index[position];
  const ULONG entryLength = record.keyLength;
  const unsigned char* k = static_cast<const unsigned char*>(key);
  const unsigned char* e = reinterpret_cast<const unsigned char*>(m_pool.GetData() + record.offset);
  // Any mode but 0 ignores the compare limit for equally long keys. Mode 4 reads only the first
  // four bytes, in the machine's byte order; keys under four bytes go to memcmp.
  if (m_compareMode != 0 && keyLength == entryLength) {
    if (m_compareMode == 4 && keyLength >= 4) {
      std::int32_t a, b;
      std::memcpy(&a, k, 4);
      std::memcpy(&b, e, 4);
      return a < b ? -1 : (a > b ? 1 : 0);
    }
    return keyLength == 0 ? 0 : std::memcmp(k, e, keyLength);
  }
  ULONG n = keyLength < entryLength ? keyLength : entryLength;
  // The limit cuts only the bytes compared, while the lengths still decide a tie: with limit 2,
  // "abc" equals "abd" but ranks below "abcd".
  if (m_compareLimit < n) n = m_compareLimit;
  int r = n == 0 ? 0 : std::memcmp(k, e, n);
  if (r != 0) return r;
  return keyLength < entryLength ? -1 : (keyLength > entryLength ? 1 : 0);
}

ULONG CWord::Search(const void* key, ULONG keyLength, bool* found) const {
  *found = false;
  if (m_count == 0) return 0;
  ULONG lo = 0, hi = m_count, previous = 0, middle = m_count / 2;
  int c = Compare(key, keyLength, middle);
  // Ends on an equal key or when middle stops moving. For e in b, d, f: entry 1 is smaller, so lo
  // = 1; entry 2 is larger, so hi = 2; middle falls back to 1 and stays there, and as e is above
  // it the result is 2.
  while (c != 0 && middle != previous) {
    previous = middle;
    if (c > 0) {
      lo = middle;
    } else {
      hi = middle;
    }
    middle = (lo + hi) / 2;
    c = Compare(key, keyLength, middle);
  }
  *found = c == 0;
  // An equal key yields its own position, so Add puts a duplicate in front of the entry found,
  // which need not be the first of several equals.
  return c > 0 ? middle + 1 : middle;
}

bool CWord::Find(const void* key, ULONG keyLength) {
  if (m_appendMode) return m_count != 0;
  bool found = false;
  m_lastPosition = Search(key, keyLength, &found);
  return found;
}

ULONG CWord::FindInsertPos(const void* key, ULONG keyLength) const {
  if (m_appendMode) return m_count;
  bool found = false;
  return Search(key, keyLength, &found);
}

LONG CWord::CompareAt(const void* key, ULONG keyLength, ULONG position) const {
  if (position >= m_count || keyLength != m_index[position].keyLength) return 1;
  if (keyLength == 0) return 0;
  return std::memcmp(key, m_pool.GetData() + m_index[position].offset, keyLength);
}

ULONG CWord::Delete(ULONG position) {
  if (position >= m_count) return m_count;
  m_deletedBytes += m_index[position].keyLength;
  std::memmove(m_index + position, m_index + position + 1, IndexBytes(m_count - position - 1));
  --m_count;
  if (m_count == 0) {
    Clear();
  } else if (auto* smaller = static_cast<SWordIndex*>(TgMalloc(m_index, IndexBytes(m_count)))) {
    m_index = smaller;  // a failed shrink keeps the larger block, which still holds the index
  }
  return m_count;
}

// Compact keeps the index order and sorts nothing, so entries added in append mode must already be
// in key order before the list is searched as a sorted one.
void CWord::SetAppendMode(ULONG appendMode) {
  m_appendMode = appendMode;
  Compact();
}

void CWord::Compact() {
  if (m_count == 0) return;
  // One block of the live entries' size, allocated before anything changes (a
  // failed allocation leaves the list as it was); then it becomes the pool, whose
  // capacity is its size.
  ULONG size = 0;
  for (ULONG i = 0; i < m_count; ++i) size += EntryLength(m_index[i]);
  char* block = size != 0 ? static_cast<char*>(TgMalloc(nullptr, size)) : nullptr;
  if (size != 0 && block == nullptr) return;
  ULONG offset = 0;
  for (ULONG i = 0; i < m_count; ++i) {
    SWordIndex& record = m_index[i];
    // The copy needs the old offset, so the record is updated only afterwards, and m_pool must
    // keep its old bytes until the loop ends.
    std::memcpy(block + offset, m_pool.GetData() + record.offset, EntryLength(record));
    record.offset = offset;
    offset += EntryLength(record);
  }
  m_deletedBytes = 0;
  m_pool.Clear();
  m_pool.Attach(block, size);
}

void CWord::Clear() {
  TgFree(&m_index);
  m_pool.Clear();
  m_count = 0;
  m_deletedBytes = 0;
}

void CWord::ReleaseCallback(ULONG, std::uintptr_t data, std::uintptr_t) { reinterpret_cast<CWord*>(data)->Clear(); }

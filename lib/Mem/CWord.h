// CWord: a list of byte strings ("words") kept one after the other in one CMem
// pool, with an index of small records saying where each entry lies. Sorted by
// key (binary search for lookup and insertion) or, in append mode, in the order
// of addition. Entries are read back by position: the key, then its payload.
#pragma once

#include <cstdint>

#include "lib/Mem/CMem.h"
#include "platform/types.h"

// One index record per entry.
struct SWordIndex {
  ULONG offset;          // of the entry's first byte in the pool
  USHORT payloadLength;  // bytes behind the key
  USHORT keyLength;      // bytes of the key; only these take part in comparisons
};
static_assert(sizeof(SWordIndex) == 8);

class CWord {
public:
  // Longest key and longest payload of one entry.
  static constexpr ULONG kMaxLength = 0xFFFF;

  CWord();
  // appendMode != 0: entries stay in the order of addition.
  explicit CWord(ULONG appendMode);
  CWord(const CWord& other);
  CWord& operator=(const CWord& other);
  ~CWord();

  // Adds an entry whose key (keyLength bytes) is followed at key by its payload
  // (payloadLength bytes); returns the position at which it now stands. Lengths
  // above kMaxLength are refused with a thrown CString and change nothing.
  ULONG Add(const void* key, ULONG keyLength, ULONG payloadLength = 0);

  // The entry's bytes (key, then payload), null for a position not below the
  // count. Valid until the pool is reallocated (next addition, compaction, clear).
  char* GetAt(ULONG position) const;
  ULONG GetKeyLength(ULONG position) const;
  ULONG GetPayloadLength(ULONG position) const;
  ULONG GetCount() const { return m_count; }

  // Sorted list: true when an equal key exists; the last position is then the
  // matching entry, else the place where the key would be inserted (0 when empty).
  // Append mode: searches nothing, keeps the last position, true when not empty.
  bool Find(const void* key, ULONG keyLength);
  ULONG GetLastPosition() const { return m_lastPosition; }
  // Where Add would put the key: the count in append mode.
  ULONG FindInsertPos(const void* key, ULONG keyLength) const;
  // 1 for a position not below the count or a different key length, else the
  // bytewise comparison of the keys (0 when equal).
  LONG CompareAt(const void* key, ULONG keyLength, ULONG position) const;

  // Removes the entry at the position (its pool bytes stay until compaction);
  // returns the new count. A position not below the count changes nothing.
  ULONG Delete(ULONG position);
  void SetAppendMode(ULONG appendMode);
  // Rebuilds the pool to hold exactly the live entries, in index order.
  void Compact();
  // Releases index and pool; the settings stay.
  void Clear();

  // 0 (the default): bytewise with the prefix rule; 4: equally long keys compare
  // as signed 32-bit numbers; other values: equally long keys bytewise.
  void SetCompareMode(ULONG mode) { m_compareMode = mode; }
  // At most this many bytes are compared (0xFFFFFFFF: no limit, the default).
  void SetCompareLimit(ULONG limit) { m_compareLimit = limit; }
  ULONG GetDeletedBytes() const { return m_deletedBytes; }
  const CMem& GetPool() const { return m_pool; }

  // Callback of the list's clean-up entry: Clear() on the object at data.
  static void ReleaseCallback(ULONG reason, std::uintptr_t data, std::uintptr_t extra);

private:
  int Compare(const void* key, ULONG keyLength, ULONG position) const;
  // Binary search: the position and whether the last comparison was equal.
  ULONG Search(const void* key, ULONG keyLength, bool* found) const;
  void CopyFrom(const CWord& other);

  SWordIndex* m_index = nullptr;
  CMem m_pool;
  ULONG m_count = 0;
  ULONG m_compareLimit = 0xFFFFFFFFu;
  ULONG m_deletedBytes = 0;
  ULONG m_compareMode = 0;
  ULONG m_appendMode = 0;
  ULONG m_lastPosition = 0;
};

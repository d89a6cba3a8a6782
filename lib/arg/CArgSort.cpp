#include "lib/arg/CArgSort.h"

#include <cstring>

#include "lib/MapCase/TgMapCase.h"

CArgSort::CArgSort() : CSort(sizeof(SArgKey), 0) {}

bool CArgSort::Register(std::string_view key, SArgKey record) {
  record.nameOffset = m_names.GetSize();
  if (Insert(key.data(), static_cast<ULONG>(key.size()), &record) == 0) return false;
  m_names.Add(key.data(), static_cast<ULONG>(key.size()));
  m_names.AddChar('\0');
  return true;
}

const SArgKey* CArgSort::Lookup(std::string_view word) {
  SSortPos pos;
  if (Find(word.data(), static_cast<ULONG>(word.size()), pos) == 0) return nullptr;
  return static_cast<const SArgKey*>(Get(pos));
}

// The first min(search length, key length) bytes decide, bytewise and unsigned;
// when they are equal the shorter text sorts first, so only an exact match is equal.
LONG CArgSort::Compare(const void* key, ULONG keyLength, const void* record) {
  const auto* entry = static_cast<const SArgKey*>(record);
  // Only records already in the container are compared, so their keys are stored.
  const char* stored = KeyAt(entry->nameOffset);
  const auto storedLength = static_cast<ULONG>(std::strlen(stored));
  const ULONG n = keyLength < storedLength ? keyLength : storedLength;

  char upper[kMaxKey];
  const char* search = static_cast<const char*>(key);
  if ((entry->type & KArgCaseSensitive) == 0 && n > 0) {
    std::memcpy(upper, search, n);
    TgMapCase(upper, n);
    search = upper;
  }
  if (n > 0) {
    const int c = std::memcmp(search, stored, n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return static_cast<LONG>(keyLength) - static_cast<LONG>(storedLength);
}

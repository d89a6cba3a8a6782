/*
 * Keeps option records as raw bytes in a word list and copies them whole, in and out, by index.
 */
#include "app/SourceList.h"

#include <cstring>

void AddSource(CWord& list, const SSrcOpt& record) { list.Add(&record, sizeof record); }

SSrcOpt SourceAt(const CWord& list, ULONG i) {
  SSrcOpt record;
  // A null entry or one of another length leaves the not-given values.
  if (const char* bytes = list.GetAt(i); bytes != nullptr && list.GetKeyLength(i) == sizeof record)
    std::memcpy(&record, bytes, sizeof record);
  return record;
}

void StoreSource(CWord& list, ULONG i, const SSrcOpt& record) {
  if (char* bytes = list.GetAt(i); bytes != nullptr && list.GetKeyLength(i) == sizeof record)
    std::memcpy(bytes, &record, sizeof record);
}

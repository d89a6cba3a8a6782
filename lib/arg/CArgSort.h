// CArgSort: the name lookup of CTgArg. A CSort of SArgKey records without duplicate
// keys, plus the store that holds every registered key with its NUL. Keys compare
// bytewise; a search text is upper-cased (code page 850) before it is compared with
// a key that is not case-sensitive, so option names match whatever their case.
#pragma once

#include <string_view>

#include "lib/Mem/CMem.h"
#include "lib/arg/SArgDef.h"
#include "lib/sort/CSort.h"

class CArgSort : public CSort {
public:
  // Keys hold at most this many bytes ("/" included).
  static constexpr ULONG kMaxKey = 255;

  CArgSort();

  // Registers key for the entry described by record (its nameOffset is filled in).
  // False when an equal key is registered already; nothing changes then.
  // REQUIRES: key.size() <= kMaxKey, already upper-cased unless case-sensitive.
  bool Register(std::string_view key, SArgKey record);

  // The record whose key equals word (case rules above), or null.
  const SArgKey* Lookup(std::string_view word);

  const char* KeyAt(ULONG nameOffset) const { return m_names.GetData() + nameOffset; }

protected:
  LONG Compare(const void* key, ULONG keyLength, const void* record) override;

private:
  CMem m_names;
};

// The source list: an append-mode CWord whose entries are whole SSrcOpt records,
// in command-line order.
#pragma once

#include "app/SSrcOpt.h"
#include "lib/Mem/CWord.h"

// Appends a copy of the record.
void AddSource(CWord& list, const SSrcOpt& record);
// A copy of entry i (the pool is not aligned for the record's doubles).
SSrcOpt SourceAt(const CWord& list, ULONG i);
// Overwrites entry i in place.
void StoreSource(CWord& list, ULONG i, const SSrcOpt& record);

// Argument tables of CTgArg: one SArgDef per option, keyword, positional value or
// brace group, and the records the parser keeps about names and results.
#pragma once

#include <cstdint>

#include "platform/types.h"

class CTgArg;

// Type word: value kind in bits 0-3, flags in bits 27-31; bits 4-26 stay 0.
inline constexpr ULONG KArgTypMask = 0x0000000Fu;
inline constexpr ULONG KArgTypNone = 0;                  // a switch without value
inline constexpr ULONG KArgTypUlong = 1;                 // decimal number (the tool's convention)
inline constexpr ULONG KArgTypFile = 6;                  // file name (the tool's convention)
inline constexpr ULONG KArgTypTime = 7;                  // seconds or hh:mm:ss (the tool's convention)
inline constexpr ULONG KArgTypSub = 8;                   // any kind with bit 3 set: a braced group
inline constexpr ULONG KArgSeparator = 0x08000000u;      // one-character name also ends tokens
inline constexpr ULONG KArgKeyword = 0x10000000u;        // name typed without "/" prefix
inline constexpr ULONG KArgPositional = 0x20000000u;     // set by the parser on nameless entries
inline constexpr ULONG KArgMultiple = 0x40000000u;       // may occur more than once
inline constexpr ULONG KArgCaseSensitive = 0x80000000u;  // name matched exactly as written

inline constexpr bool ArgIsSub(ULONG type) { return (type & 0x08u) != 0; }
inline constexpr bool ArgTakesValue(ULONG type) { return (type & KArgTypMask) != 0; }

// One entry of an argument table. name null or "" is the positional entry.
struct SArgDef {
  const char* name;
  ULONG code;               // returned with every result of this entry, never interpreted
  ULONG type;               // type word (above)
  const SArgDef* subTable;  // KArgTypSub: the group's table, otherwise null
  ULONG subCount;           // KArgTypSub: entries in subTable, otherwise 0
};

// One record of the name lookup: the key's offset in the name store, the entry's
// code, its type word (KArgPositional added for the nameless entry) and its index.
struct SArgKey {
  ULONG nameOffset;
  ULONG code;
  ULONG type;
  ULONG index;
};
static_assert(sizeof(SArgKey) == 16);

inline constexpr ULONG KArgNoValue = 0xFFFFFFFFu;

// One parse result: value offset in the value store (KArgNoValue when none), the
// entry's code, type word and table index, and the nested parser of a brace group.
struct SArgResult {
  ULONG valueOffset;
  ULONG code;
  ULONG type;
  ULONG index;
  CTgArg* nested;
};

// CTgArg: the library's table-driven command-line parser. A program describes its
// arguments in an SArgDef table; the constructor checks the table, registers every
// name, parses the whole text and keeps the results in command-line order. Every
// error, of the table or of the command line, is thrown as a CString out of the
// constructor. A braced group "{...}" is parsed by a nested CTgArg built from the
// table's KArgTypSub entry; the parent owns and destroys it.
//
// Grammar: items separated by blanks; "/name" or "-name" is an option, followed by
// ":value" when it takes one; a word without prefix is a keyword or a positional
// value, and so is a lone "-" (followed by a blank, a separator, "}" or the end),
// which names a standard stream; values may be quoted ("..."), quotes staying in
// the stored value.
#pragma once

#include <bitset>
#include <memory>
#include <vector>

#include "lib/Mem/CMem.h"
#include "lib/Mem/CString.h"
#include "lib/Mem/CWord.h"
#include "lib/arg/CArgSort.h"
#include "lib/arg/SArgDef.h"

class CTgArg {
public:
  // Parses exactly length bytes at text (an empty text gives no results). Without a
  // text (null) it parses the process command line: the arguments joined by blanks,
  // leading blank and control characters skipped; an argument holding a double
  // quote is refused, since it could not be told apart from quoting.
  CTgArg(const SArgDef* table, ULONG count, const char* text = nullptr, ULONG length = 0);
  ~CTgArg();
  CTgArg(const CTgArg&) = delete;
  CTgArg& operator=(const CTgArg&) = delete;

  ULONG GetCount() const;
  // Result i: sets code, type word and table index (each output may be null) and
  // returns the value text, the nested CTgArg of a group, or null for a switch.
  // The value kind (type & KArgTypMask) tells which: 0 switch, ArgIsSub group,
  // else text. An i not below the count returns null with all outputs 0.
  void* GetArg(ULONG i, ULONG* code, ULONG* type, ULONG* index) const;

  // Conversions of value texts; they read only their argument.
  static ULONG ToUlong(const char* text);
  static double ToDouble(const char* text);
  [[noreturn]] static void ToTime(const char* text);
  static double ToSeconds(const char* text);

private:
  void Build(const SArgDef* table, ULONG count, const char* text, ULONG length);
  static const char* ProcessArguments();
  void ProcessTable(const SArgDef* table, ULONG count);
  void RegisterName(const SArgDef& entry, ULONG index);

  void ParseLine(char* start, char* end);
  ULONG ParseWord(const char* start, const char* end);
  bool IsSeparator(char c);
  bool IsWordEnd(char c);
  bool IsValueEnd(char c);
  bool IsLoneDash(const char* at, const char* end);
  const SArgKey& LookupWord(char* start, ULONG length, bool loneDash);
  bool RecordResult(ULONG index, ULONG code, ULONG type, const char* value, ULONG length, CTgArg* nested);
  const SArgResult* ResultAt(ULONG i) const;

  const SArgDef* SubTable() const;
  ULONG SubCount() const;

  CMem m_subTable;  // copy of the KArgTypSub entry's table (SArgDef array)
  ULONG m_subIndex = 0;
  ULONG m_subType = 0;
  ULONG m_subCode = 0;
  CString m_text;  // the parser's own copy of the argument text
  CArgSort m_lookup;
  CMem m_values;                                  // every value text followed by a NUL
  CWord m_occurred;                               // sorted 4-byte indexes of the entries without KArgMultiple seen
  CWord m_results;                                // SArgResult records in command-line order (append mode)
  CWord m_separators;                             // sorted one-character names with their NUL
  std::bitset<256> m_separatorBytes;              // the same, as a table of bytes for the tokenizer
  std::vector<std::unique_ptr<CTgArg>> m_nested;  // destroyed first
};

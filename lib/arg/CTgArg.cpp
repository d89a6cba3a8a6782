/*
 * Sets up the parser and gives access to its results. The constructor copies the text, registers
 * the names of the table and then parses, in that order, because parsing looks words up among the
 * registered names. Values are kept as offsets into one growing store and become pointers only
 * when a result is fetched.
 */
#include "lib/arg/CTgArg.h"

#include <cstring>

#include "lib/MapCase/TgMapCase.h"
#include "platform/process.h"

CTgArg::CTgArg(const SArgDef* table, ULONG count, const char* text, ULONG length) {
  // Must precede parsing: results have to stay in command-line order instead of being sorted.
  m_results.SetAppendMode(1);
  // Null means the process arguments, whatever length was passed; an empty text is not null and is
  // parsed as empty.
  if (text == nullptr) {
    text = ProcessArguments();
    length = static_cast<ULONG>(std::strlen(text));
  }
  Build(table, count, text, length);
}

// The argument text of the process: behind the program name and its NUL, with
// leading bytes 0x01 to 0x20 skipped.
const char* CTgArg::ProcessArguments() {
  if (const char* quoted = PlatformArgumentWithQuote()) throw CString("argument %s contains a double quote", quoted);
  PIB* pib = nullptr;
  DosGetInfoBlocks(nullptr, &pib);
  const char* p = pib != nullptr ? pib->pib_pchcmd : nullptr;
  if (p == nullptr) return "";
  // Steps over the program name and its NUL to reach the arguments.
  p += std::strlen(p) + 1;
  while (*p >= 0x01 && *p <= 0x20) ++p;
  return p;
}

// Members release themselves; the nested parsers go first (declared last).
CTgArg::~CTgArg() = default;

void CTgArg::Build(const SArgDef* table, ULONG count, const char* text, ULONG length) {
  // The parser's own copy, NUL-terminated; the tokenizer rewrites "-" prefixes in it.
  if (length > 0) m_text.Add(text, length);
  // Added even for an empty text, so there is a buffer to point into. The end passed to ParseLine
  // leaves this NUL out.
  m_text.AddChar('\0');
  ProcessTable(table, count);
  char* start = m_text.GetData();
  ParseLine(start, start + length);
}

void CTgArg::ProcessTable(const SArgDef* table, ULONG count) {
  for (ULONG i = 0; i < count; ++i) {
    const SArgDef& entry = table[i];
    if (ArgIsSub(entry.type)) {
      if (m_subTable.GetSize() != 0)
        throw CString("Programmierfehler, KArgTypSub ist nur einmal erlaubt, gefunden auf %lu",
                      static_cast<unsigned long>(i));
      if (entry.subTable == nullptr)
        throw CString("Programmierfehler, trotz KArgTypSub keine SubArgs auf %lu", static_cast<unsigned long>(i));
      // Kept as a copy, from which a nested parser is built for each braced group.
      m_subTable.Set(entry.subTable, entry.subCount * static_cast<ULONG>(sizeof(SArgDef)));
      m_subIndex = i;
      m_subType = entry.type;
      m_subCode = entry.code;
    } else {
      RegisterName(entry, i);
    }
    if ((entry.type & KArgSeparator) != 0) {
      const char* name = entry.name != nullptr ? entry.name : "";
      const auto size = static_cast<ULONG>(std::strlen(name) + 1);
      if (!m_separators.Find(name, size)) m_separators.Add(name, size, 0);
      // The size includes the NUL, so 2 means a one-character name such as ",". Longer names get
      // no entry in the byte table and do not split words.
      if (size == 2) m_separatorBytes.set(static_cast<unsigned char>(name[0]));
    }
  }
}

// The key is "" for the positional entry, the name itself for a keyword, and "/" +
// name otherwise; upper-cased unless the entry is case-sensitive.
void CTgArg::RegisterName(const SArgDef& entry, ULONG index) {
  const char* name = entry.name != nullptr ? entry.name : "";
  SArgKey record{0, entry.code, entry.type, index};
  const std::size_t nameLength = std::strlen(name);
  const bool prefixed = nameLength > 0 && (entry.type & KArgKeyword) == 0;
  // The mark goes into the lookup record only; the caller's table stays unchanged.
  if (nameLength == 0) record.type |= KArgPositional;
  // Checked before the copy below, because the "/" and the name must fit into key together.
  if (nameLength + (prefixed ? 1 : 0) > CArgSort::kMaxKey)
    throw CString("Programmierfehler, Parametername zu lang \"%s\"", name);

  char key[CArgSort::kMaxKey];
  ULONG length = 0;
  if (prefixed) key[length++] = '/';
  std::memcpy(key + length, name, nameLength);
  length += static_cast<ULONG>(nameLength);
  // Search words are upper-cased before comparison, so the stored key must be too, or it could not
  // be found.
  if ((entry.type & KArgCaseSensitive) == 0) TgMapCase(key, length);
  if (!m_lookup.Register(std::string_view(key, length), record))
    throw CString("Programmierfehler, doppelter Parameter \"%s\"", name);
}

const SArgDef* CTgArg::SubTable() const { return reinterpret_cast<const SArgDef*>(m_subTable.GetData()); }

ULONG CTgArg::SubCount() const { return m_subTable.GetSize() / static_cast<ULONG>(sizeof(SArgDef)); }

const SArgResult* CTgArg::ResultAt(ULONG i) const { return reinterpret_cast<const SArgResult*>(m_results.GetAt(i)); }

ULONG CTgArg::GetCount() const { return m_results.GetCount(); }

void* CTgArg::GetArg(ULONG i, ULONG* code, ULONG* type, ULONG* index) const {
  // These defaults are what an index beyond the count returns: null and zeros.
  SArgResult result{KArgNoValue, 0, 0, 0, nullptr};
  if (i < GetCount()) std::memcpy(&result, ResultAt(i), sizeof result);
  if (code != nullptr) *code = result.code;
  if (type != nullptr) *type = result.type;
  if (index != nullptr) *index = result.index;
  // The pointer leads into the parser's own store and is valid no longer than the parser. Without
  // a value, a group returns its nested parser and a switch returns null.
  if (result.valueOffset != KArgNoValue) return m_values.GetData() + result.valueOffset;
  return result.nested;
}

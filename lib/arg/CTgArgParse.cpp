// The tokenizer and line parser of CTgArg.
#include <cstring>
#include <string>
#include <string_view>

#include "lib/Trap/CTrapFrame.h"
#include "lib/arg/CTgArg.h"

namespace {

// Splits the argument text into words and groups and records one result for each. ParseLine finds
// where a word ends, LookupWord picks its table entry, and the entry's type decides whether
// ParseWord must measure a value. RecordResult then stores it or refuses a repeated argument. A
// braced group goes to a nested parser that runs the same steps on the inner text. Each round
// moves the cursor forward, and errors leave by exception.
constexpr ULONG kMaxShownWord = 255;  // "unknown parameter" shows at most this much

// The finished message is passed through "%s", so a percent sign typed by the user is not taken as
// a format.
[[noreturn]] void Fail(const char* before, std::string_view part, const char* after) {
  std::string message(before);
  message.append(part);
  message += after;
  throw CString("%s", message.c_str());
}

[[noreturn]] void Fail(const char* before, std::string_view part, const char* middle, std::string_view part2,
                       const char* after) {
  std::string message(before);
  message.append(part);
  message += middle;
  message.append(part2);
  message += after;
  throw CString("%s", message.c_str());
}

}  // namespace

// Only one-character names can be separators; m_separatorBytes holds exactly those
// of m_separators, so the tokenizer tests a byte without a search.
bool CTgArg::IsSeparator(char c) { return m_separatorBytes.test(static_cast<unsigned char>(c)); }

bool CTgArg::IsWordEnd(char c) { return c == ' ' || c == ':' || IsSeparator(c); }

// A ":" does not end a value, so in "/t:12:30" the value is "12:30" unless ":" is a separator. The
// cast keeps bytes from 0x80 up from comparing as negative and ending the value.
bool CTgArg::IsValueEnd(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == '}' || IsSeparator(c); }

// A "-" that stands alone: followed by a blank, a separator, "}" or the end of
// the text. It names a file (a standard stream), not an option.
bool CTgArg::IsLoneDash(const char* at, const char* end) {
  return *at == '-' && (at + 1 == end || at[1] == ' ' || at[1] == '}' || IsSeparator(at[1]));
}

// The entry named by the word at start: an option ("/" or "-" prefix, "-" rewritten
// to "/" in the text), a keyword, or the positional entry (a lone "-" among them).
const SArgKey& CTgArg::LookupWord(char* start, ULONG length, bool loneDash) {
  const std::string_view word(start, length);
  const SArgKey* key = nullptr;
  if (loneDash) {
    key = m_lookup.Lookup(std::string_view());
  } else if (*start == '/' || *start == '-') {
    *start = '/';
    key = m_lookup.Lookup(word);
  } else {
    key = m_lookup.Lookup(word);
    if (key != nullptr && (key->type & KArgKeyword) == 0) {
      key = nullptr;
    } else if (key == nullptr) {
      key = m_lookup.Lookup(std::string_view());
    }
  }
  if (key == nullptr) Fail("unknown parameter \"", word.substr(0, kMaxShownWord), "\"");
  return *key;
}

bool CTgArg::RecordResult(ULONG index, ULONG code, ULONG type, const char* value, ULONG length, CTgArg* nested) {
  // Entries without KArgMultiple may occur once. A repeat returns false before anything is stored,
  // and the caller words the error.
  if ((type & KArgMultiple) == 0) {
    if (m_occurred.GetCount() != 0 && m_occurred.Find(&index, sizeof index)) return false;
    m_occurred.Add(&index, sizeof index, 0);
  }
  SArgResult result{KArgNoValue, code, type, index, nested};
  // Null means no value at all, while a length of 0 with a pointer stores an empty text.
  if (value != nullptr) {
    result.valueOffset = m_values.GetSize();
    if (length > 0) m_values.Add(value, length);
    m_values.AddChar('\0');
  }
  m_results.Add(&result, sizeof result, 0);
  return true;
}

// Returns the length from start, leading blanks included, so the caller can advance by it
// directly.
ULONG CTgArg::ParseWord(const char* start, const char* end) {
  CTrapFrame tf("CTgArg::ParseWord");
  const char* p = start;
  while (p < end && *p == ' ') ++p;
  if (p < end && *p == '"') {
    const void* close = std::memchr(p + 1, '"', static_cast<std::size_t>(end - p - 1));
    if (close == nullptr) throw CString("%s", "missing '\"'");
    // Both quotes count: for "a b" in quotes the length is 5.
    p = static_cast<const char*>(close) + 1;
  } else if (p < end) {
    // A value starting with an end character is that one byte, so the length is not 0 here.
    if (IsValueEnd(*p)) {
      ++p;
    } else {
      while (p < end && !IsValueEnd(*p)) ++p;
    }
  }
  return static_cast<ULONG>(p - start);
}

void CTgArg::ParseLine(char* start, char* end) {
  CTrapFrame tf("CTgArg::ParseLine");
  char* cur = start;
  while (cur < end) {
    while (cur < end && *cur == ' ') ++cur;
    if (cur >= end) break;

    if (*cur == '{' && SubCount() != 0) {
      char* close = static_cast<char*>(std::memchr(cur + 1, '}', static_cast<std::size_t>(end - cur - 1)));
      if (close == nullptr) throw CString("%s", "missing '}'");
      auto nested = std::make_unique<CTgArg>(SubTable(), SubCount(), cur + 1, static_cast<ULONG>(close - cur - 1));
      if (!RecordResult(m_subIndex, m_subCode, m_subType, nullptr, 0, nested.get()))
        Fail("argument \"", std::string_view(cur, static_cast<std::size_t>(close - cur)), "\" already defined");
      m_nested.push_back(std::move(nested));
      cur = close + 1;
    } else {
      // Up to the next word end; a word starting with ":" or a separator is that byte.
      char* wordEnd = cur;
      while (wordEnd < end && !IsWordEnd(*wordEnd)) ++wordEnd;
      if (wordEnd == cur) ++wordEnd;
      const auto wordLength = static_cast<ULONG>(wordEnd - cur);
      const SArgKey& key = LookupWord(cur, wordLength, IsLoneDash(cur, end));
      const ULONG index = key.index;
      const ULONG code = key.code;
      const ULONG type = key.type;
      const std::string_view word(cur, wordLength);

      if (ArgTakesValue(type)) {
        if ((type & KArgPositional) != 0) {
          const ULONG length = ParseWord(cur, end);
          if (!RecordResult(index, code, type, cur, length, nullptr)) Fail("unexpected argument \"", word, "\"");
          cur += length;
        } else {
          if (wordEnd >= end || *wordEnd != ':') Fail("missing argument after \"", word, "\"");
          char* value = wordEnd + 1;
          const ULONG length = ParseWord(value, end);
          if (!RecordResult(index, code, type, value, length, nullptr)) Fail("argument \"", word, "\" already defined");
          cur = value + length;
        }
      } else {
        if (wordEnd < end && *wordEnd == ':') {
          const char* value = wordEnd + 1;
          const char* valueEnd = value;
          while (valueEnd < end && *valueEnd != ' ') ++valueEnd;
          Fail("Unexpected value \"", std::string_view(value, static_cast<std::size_t>(valueEnd - value)),
               "\" after \"", word, "\"");
        }
        if (!RecordResult(index, code, type, nullptr, 0, nullptr)) Fail("argument \"", word, "\" already defined");
        cur = wordEnd;
      }
    }
    while (cur < end && *cur == ' ') ++cur;
  }
}

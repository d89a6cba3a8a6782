#include "app/ValueText.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/Mem/CString.h"
#include "lib/arg/CTgArg.h"

namespace {

constexpr ULONG kMaxBufferSize = 268435456;
// The most bytes of a value a message quotes.
constexpr std::size_t kMaxQuoted = 80;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text without leading blanks and without a trailing diagnostics word.
std::string_view Core(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return WithoutDiagnosticsWord(v);
}

// Digits only, at least one; the value into *out when it is at most max.
bool ParseDigits(std::string_view v, std::uint64_t max, std::uint64_t* out) {
  if (v.empty()) return false;
  std::uint64_t value = 0;
  for (char c : v) {
    if (!IsDigit(c)) return false;
    const auto digit = static_cast<unsigned>(c - '0');
    if (digit > max || value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

[[noreturn]] void InvalidNumber(std::string_view text) {
  throw CString("invalid number \"%s\"", QuoteValue(text).c_str());
}

[[noreturn]] void InvalidTime(std::string_view text) { throw CString("invalid time \"%s\"", QuoteValue(text).c_str()); }

// Up to three digit fields joined by ":", then an optional "." with digits, or a
// "." with digits alone.
bool IsWholeTime(std::string_view v) {
  std::size_t i = 0;
  int fields = 0;
  while (fields < 3 && i < v.size() && IsDigit(v[i])) {
    while (i < v.size() && IsDigit(v[i])) ++i;
    ++fields;
    if (fields < 3 && i + 1 < v.size() && v[i] == ':' && IsDigit(v[i + 1]))
      ++i;
    else
      break;
  }
  if (i < v.size() && v[i] == '.') {
    ++i;
    if (i == v.size() || !IsDigit(v[i])) return false;
    while (i < v.size() && IsDigit(v[i])) ++i;
  } else if (fields == 0) {
    return false;
  }
  return i == v.size();
}

bool HoldsNoNul(std::string_view v) { return v.find('\0') == std::string_view::npos; }

// The library conversion's refusals of the value (without the diagnostics word),
// each naming the value at its end; the message then quotes the text as typed.
// Its result, the seconds of an "m:s" or "h:m:s" time.
double ConvertedSeconds(std::string_view value, std::string_view typed) {
  const std::string text(value);
  try {
    return CTgArg::ToSeconds(text.c_str());
  } catch (CString error) {
    std::string message = error.Text() != nullptr ? error.Text() : "";
    if (message.ends_with(text)) message.resize(message.size() - text.size());
    throw CString("%s%s", message.c_str(), QuoteValue(typed).c_str());
  }
}

}  // namespace

std::string QuoteValue(std::string_view value) {
  std::string out;
  const std::string_view shown = value.substr(0, kMaxQuoted);
  out.reserve(shown.size() + 3);
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  if (value.size() > kMaxQuoted) out += "...";
  return out;
}

std::string_view WithoutDiagnosticsWord(std::string_view text) {
  for (const std::string_view word : {std::string_view("/ExcSignal"), std::string_view("/ExcDump")})
    if (text.size() > word.size() && text.ends_with(word)) return text.substr(0, text.size() - word.size());
  return text;
}

std::uint64_t ReadNumber(std::string_view text) {
  std::uint64_t value = 0;
  if (!ParseDigits(Core(text), ~std::uint64_t{0} - 1, &value)) InvalidNumber(text);
  return value;
}

STimeValue ReadTime(std::string_view text) {
  const std::string_view value = WithoutDiagnosticsWord(text);
  const std::string_view core = Core(text);
  if (core.starts_with('-') || !HoldsNoNul(value)) InvalidTime(text);
  // The conversion's own refusals ("Error in ...", "too many ':' in ...") come
  // first; what it reads only in part is refused here.
  const double converted = ConvertedSeconds(value, text);
  if (!IsWholeTime(core)) InvalidTime(text);
  if (DecimalsOf(core) > kMaxTimeDecimals)
    throw CString("time %s has more than %lu decimals", QuoteValue(text).c_str(),
                  static_cast<unsigned long>(kMaxTimeDecimals));
  STimeValue time;
  ReadExactTime(core, time.exact);
  // The conversion holds whole seconds in 32 bits: a plain number of seconds is
  // taken as typed, so that the range checks name the real time.
  time.seconds = core.find(':') != std::string_view::npos ? converted : std::strtod(std::string(core).c_str(), nullptr);
  return time;
}

ULONG ReadBufferSize(std::string_view text) {
  std::uint64_t value = 0;
  if (!ParseDigits(Core(text), kMaxBufferSize, &value) || value == 0) InvalidNumber(text);
  return static_cast<ULONG>(value);
}

SPriority ReadPriority(std::string_view text) {
  const std::string_view v = Core(text);
  const std::size_t dot = v.find('.');
  std::uint64_t priorityClass = 0;
  std::uint64_t delta = 0;
  if (!ParseDigits(v.substr(0, dot), 4, &priorityClass)) InvalidNumber(text);
  if (dot != std::string_view::npos && !ParseDigits(v.substr(dot + 1), 31, &delta)) InvalidNumber(text);
  return SPriority{static_cast<ULONG>(priorityClass), static_cast<ULONG>(delta)};
}

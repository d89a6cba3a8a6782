#include "app/ValueText.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/Mem/CString.h"
#include "lib/arg/CTgArg.h"

namespace {

constexpr ULONG kMaxBufferSize = 268435456;
// The most whole seconds the library's time conversion holds.
constexpr std::uint64_t kMaxConvertedSeconds = 2147483647;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text without leading blanks and without a trailing diagnostics word.
std::string_view Core(const char* text) {
  std::string_view v(text);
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

[[noreturn]] void InvalidNumber(const char* text) { throw CString("invalid number \"%s\"", text); }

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

}  // namespace

std::string_view WithoutDiagnosticsWord(std::string_view text) {
  for (const std::string_view word : {std::string_view("/ExcSignal"), std::string_view("/ExcDump")})
    if (text.size() > word.size() && text.ends_with(word)) return text.substr(0, text.size() - word.size());
  return text;
}

std::uint64_t ReadNumber(const char* text) {
  std::uint64_t value = 0;
  if (!ParseDigits(Core(text), ~std::uint64_t{0} - 1, &value)) InvalidNumber(text);
  return value;
}

double ReadTime(const char* text) {
  const std::string_view core = Core(text);
  if (core.starts_with('-')) throw CString("invalid time \"%s\"", text);
  // The conversion's own refusals ("Error in ...", "too many ':' in ...") come
  // first; what it reads only in part is refused here.
  const std::string whole(core);
  const double seconds = CTgArg::ToSeconds(whole.c_str());
  if (!IsWholeTime(core)) throw CString("invalid time \"%s\"", text);
  // The conversion holds whole seconds in 32 bits and stops at 2147483647: a
  // plain number of seconds beyond that is taken as typed, so that the range
  // checks see (and name) the real time instead of a clamped one.
  if (core.find(':') != std::string_view::npos) return seconds;
  std::uint64_t wholeSeconds = 0;
  for (char c : core.substr(0, core.find('.'))) {
    wholeSeconds = wholeSeconds * 10 + static_cast<unsigned>(c - '0');
    if (wholeSeconds > kMaxConvertedSeconds) return std::strtod(whole.c_str(), nullptr);
  }
  return seconds;
}

ULONG ReadBufferSize(const char* text) {
  std::uint64_t value = 0;
  if (!ParseDigits(Core(text), kMaxBufferSize, &value) || value == 0) InvalidNumber(text);
  return static_cast<ULONG>(value);
}

SPriority ReadPriority(const char* text) {
  const std::string_view v = Core(text);
  const std::size_t dot = v.find('.');
  std::uint64_t priorityClass = 0;
  std::uint64_t delta = 0;
  if (!ParseDigits(v.substr(0, dot), 4, &priorityClass)) InvalidNumber(text);
  if (dot != std::string_view::npos && !ParseDigits(v.substr(dot + 1), 31, &delta)) InvalidNumber(text);
  return SPriority{static_cast<ULONG>(priorityClass), static_cast<ULONG>(delta)};
}

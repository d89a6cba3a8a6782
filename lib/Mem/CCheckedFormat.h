// A printf format checked at compile time against the types of the arguments
// that go with it, for the variadic template constructor of CString, which a
// printf format attribute cannot describe. The check is what the compiler's own
// format warnings would say: every conversion has an argument of a type of the
// size it names ("%lu" takes an unsigned long, so a ULONG is cast), and no
// argument is left over. A format that does not fit stops the compilation in
// TgFormatDoesNotMatchItsArguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tg_format {

enum class Kind { kInteger, kFloating, kLongDouble, kText, kWideText, kPointer, kOther };

struct SArgument {
  Kind kind;
  std::size_t size;
};

template <typename T>
consteval SArgument Describe() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return {Kind::kPointer, sizeof(void*)};
  } else if constexpr (std::is_enum_v<U>) {
    return {Kind::kInteger, sizeof(std::underlying_type_t<U>)};
  } else if constexpr (std::is_integral_v<U>) {
    return {Kind::kInteger, sizeof(U)};
  } else if constexpr (std::is_same_v<U, long double>) {
    return {Kind::kLongDouble, sizeof(U)};
  } else if constexpr (std::is_floating_point_v<U>) {
    return {Kind::kFloating, sizeof(U)};
  } else if constexpr (std::is_pointer_v<U>) {
    using P = std::remove_cv_t<std::remove_pointer_t<U>>;
    if constexpr (std::is_same_v<P, char> || std::is_same_v<P, signed char> || std::is_same_v<P, unsigned char>) {
      return {Kind::kText, sizeof(U)};
    } else if constexpr (std::is_same_v<P, wchar_t>) {
      return {Kind::kWideText, sizeof(U)};
    } else {
      return {Kind::kPointer, sizeof(U)};
    }
  } else {
    return {Kind::kOther, sizeof(U)};
  }
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// printf's conversion letters by the argument they take ("%n": a count).
enum class Conversion { kNone, kSigned, kUnsigned, kCharacter, kFloating, kText, kPointer, kCount };
constexpr Conversion ConversionOf(char letter) {
  switch (letter) {
    case 'd':
    case 'i': return Conversion::kSigned;
    case 'u':
    case 'o':
    case 'x':
    case 'X': return Conversion::kUnsigned;
    case 'c': return Conversion::kCharacter;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': return Conversion::kFloating;
    case 's': return Conversion::kText;
    case 'p': return Conversion::kPointer;
    case 'n': return Conversion::kCount;
    default: return Conversion::kNone;
  }
}

// Whether the integer argument fits the length modifier (promoted types take
// the place of an int).
constexpr bool FitsInteger(const SArgument& a, const char* modifier, std::size_t modifierLength) {
  if (a.kind != Kind::kInteger) return false;
  if (modifierLength == 0 || modifier[0] == 'h') return a.size <= sizeof(int);
  if (modifierLength == 2 || modifier[0] == 'q' || modifier[0] == 'j') return a.size == sizeof(long long);
  switch (modifier[0]) {
    case 'l': return a.size == sizeof(long);
    case 'z': return a.size == sizeof(std::size_t);
    case 't': return a.size == sizeof(std::ptrdiff_t);
    default: return false;
  }
}

// True when the format's conversions take exactly the arguments described.
constexpr bool Fits(const char* format, const SArgument* args, std::size_t count) {
  std::size_t next = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'') ++p;
    if (*p == '*') {
      if (next == count || !FitsInteger(args[next++], "", 0)) return false;
      ++p;
    }
    while (IsDigit(*p)) ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        if (next == count || !FitsInteger(args[next++], "", 0)) return false;
        ++p;
      }
      while (IsDigit(*p)) ++p;
    }
    const char* modifier = p;
    if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
      p += 2;
    } else if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q' || *p == 'j' || *p == 'z' || *p == 't') {
      ++p;
    }
    const std::size_t modifierLength = static_cast<std::size_t>(p - modifier);
    const char letter = *p;
    if (letter == '\0' || next == count) return false;
    const SArgument& a = args[next++];
    switch (ConversionOf(letter)) {
      case Conversion::kSigned:
      case Conversion::kUnsigned:
        if (!FitsInteger(a, modifier, modifierLength)) return false;
        break;
      case Conversion::kCharacter:
        if (modifierLength != 0 || a.kind != Kind::kInteger || a.size > sizeof(int)) return false;
        break;
      case Conversion::kFloating:
        if (modifierLength == 0 || (modifierLength == 1 && modifier[0] == 'l')) {
          if (a.kind != Kind::kFloating) return false;
        } else if (modifierLength != 1 || modifier[0] != 'L' || a.kind != Kind::kLongDouble) {
          return false;
        }
        break;
      case Conversion::kText:
        if (modifierLength == 0 ? a.kind != Kind::kText
                                : (modifierLength != 1 || modifier[0] != 'l' || a.kind != Kind::kWideText)) {
          return false;
        }
        break;
      case Conversion::kPointer:
        if (modifierLength != 0 || (a.kind != Kind::kPointer && a.kind != Kind::kText && a.kind != Kind::kWideText)) {
          return false;
        }
        break;
      default: return false;  // "%n" and letters printf does not know
    }
  }
  return next == count;
}

}  // namespace tg_format

// Not constexpr on purpose: reaching it makes the compiler name it in the error.
void TgFormatDoesNotMatchItsArguments();

template <typename... Args>
class CCheckedFormat {
public:
  consteval CCheckedFormat(const char* format) : m_text(format) {  // NOLINT: implicit on purpose
    constexpr tg_format::SArgument kArgs[sizeof...(Args) + 1] = {tg_format::Describe<Args>()...,
                                                                 {tg_format::Kind::kOther, 0}};
    if (format == nullptr || !tg_format::Fits(format, kArgs, sizeof...(Args))) TgFormatDoesNotMatchItsArguments();
  }
  constexpr const char* Text() const { return m_text; }

private:
  const char* m_text;
};

// Size estimate for a printf format: a scan of the format that reads every
// argument as the type its conversion names, without formatting anything.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "lib/Mem/CCheckedFormat.h"
#include "lib/Mem/CString.h"
#include "lib/Trap/CTrapFrame.h"

namespace {

enum class Size { kNone, kChar, kShort, kLong, kLongLong, kMax, kSizeT, kPtrDiff, kLongDouble };

// strchr matches the terminating NUL as well, hence the separate test.
bool IsFlagOrWidthChar(char c) { return c != '\0' && std::strchr("-+ #0123456789.'hlLqjztI*", c) != nullptr; }

Size SizeOf(const char* from, const char* to) {
  Size size = Size::kNone;
  for (const char* p = from; p < to; ++p) {
    switch (*p) {
      // Doubling is seen from the size so far: the first h gives kShort, the second kChar; l gives
      // kLong, then kLongLong.
      case 'h': size = size == Size::kShort ? Size::kChar : Size::kShort; break;
      case 'l': size = size == Size::kLong ? Size::kLongLong : Size::kLong; break;
      case 'q': size = Size::kLongLong; break;
      case 'L': size = Size::kLongDouble; break;
      case 'j': size = Size::kMax; break;
      case 'z': size = Size::kSizeT; break;
      case 't': size = Size::kPtrDiff; break;
      default: break;
    }
  }
  return size;
}

// The list comes by reference so that the caller's position moves on. An argument has to be taken
// with the type its conversion names, or those behind it are misread; char and short use the
// default because variadic calls promote them to int.
void SkipSigned(Size size, va_list& args) {
  switch (size) {
    case Size::kLong: (void)va_arg(args, long); break;
    case Size::kLongLong: (void)va_arg(args, long long); break;
    case Size::kMax: (void)va_arg(args, std::intmax_t); break;
    case Size::kSizeT: (void)va_arg(args, std::size_t); break;
    case Size::kPtrDiff: (void)va_arg(args, std::ptrdiff_t); break;
    default: (void)va_arg(args, int); break;
  }
}

void SkipUnsigned(Size size, va_list& args) {
  switch (size) {
    case Size::kLong: (void)va_arg(args, unsigned long); break;
    case Size::kLongLong: (void)va_arg(args, unsigned long long); break;
    case Size::kMax: (void)va_arg(args, std::uintmax_t); break;
    case Size::kSizeT: (void)va_arg(args, std::size_t); break;
    case Size::kPtrDiff: (void)va_arg(args, std::ptrdiff_t); break;
    default: (void)va_arg(args, unsigned int); break;
  }
}

// A wide character counts 4 bytes, room for its multibyte form. The precision is not looked at, so
// the text is measured up to its NUL even where "%.3s" would print three characters.
std::uint64_t TextEstimate(Size size, va_list& args) {
  if (size == Size::kLong) {
    const wchar_t* wide = va_arg(args, const wchar_t*);
    return wide ? std::wcslen(wide) * 4 : 6;
  }
  const char* text = va_arg(args, const char*);
  return text ? std::strlen(text) : 6;  // "(null)"
}

bool IsWidthStop(char c) { return c == '%' || (c != '\0' && std::strchr("+-#0 .", c) != nullptr); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The remembered width: the digits before the '.' of a conversion with a
// precision. Looks backwards from the conversion letter at letter, never before
// the conversion's own '%' at percent.
void RememberWidth(const char* percent, const char* letter, ULONG& width) {
  const char* p = letter - 1;
  if (p > percent && (*p == 'h' || *p == 'l' || *p == 'L')) --p;
  while (p > percent && !IsWidthStop(*p)) --p;
  if (*p != '.') return;
  // For "%12.3f" p stands on the '.', q runs back to the '%', and the digits between them give 12.
  const char* q = p - 1;
  while (q > percent && IsDigit(*q)) --q;
  if (q + 1 == p) return;  // no digits before the '.'
  ULONG value = 0;
  for (const char* d = q + 1; d < p; ++d) value = value * 10 + static_cast<ULONG>(*d - '0');
  width = value;
}

}  // namespace

ULONG TgGetSPrintfSize(const char* format, va_list args) {
  CTrapFrame tf("TgGetSPrintfSize");
  if (format == nullptr) return 10;
  va_list list;
  // The helpers need a real va_list object to bind to: where the type is an array, as on x86-64
  // Linux, the parameter is only a pointer.
  va_copy(list, args);
  const std::size_t length = std::strlen(format);
  const char* end = format + length;
  // Not reset per conversion: after "%12.3f" a later "%c" also counts 12 + 1 instead of 1 + 1.
  ULONG width = 0;
  std::uint64_t sum = 0;
  const char* p = format;
  while (p < end) {
    if (*p != '%') {
      ++p;
      continue;
    }
    const char* percent = p;
    const char* letter = p + 1;
    int stars = 0;
    while (letter < end && IsFlagOrWidthChar(*letter)) {
      if (*letter == '*') ++stars;
      ++letter;
    }
    if (letter >= end) {
      sum += 1;  // a '%' without a conversion letter: printed as it stands
      break;
    }
    // Each '*' takes an int that stands before the value itself: "%*.*f" drops two ints, then
    // reads the double. Their values do not enter the estimate.
    for (int i = 0; i < stars; ++i) (void)va_arg(list, int);
    const Size size = SizeOf(percent + 1, letter);
    std::uint64_t estimate = 0;
    bool converts = true;
    using tg_format::Conversion;
    switch (tg_format::ConversionOf(*letter)) {
      case Conversion::kSigned:
        SkipSigned(size, list);
        estimate = 20;
        break;
      case Conversion::kUnsigned:
        SkipUnsigned(size, list);
        estimate = 20;
        break;
      case Conversion::kCharacter:
        (void)va_arg(list, int);
        estimate = 1;
        break;
      case Conversion::kFloating:
        if (size == Size::kLongDouble) {
          (void)va_arg(list, long double);
        } else {
          (void)va_arg(list, double);
        }
        // Not an upper bound: 1e300 through "%f" takes 308 characters, a shortfall AddFormatV
        // meets by formatting again at the measured length.
        estimate = 32;
        break;
      case Conversion::kText: estimate = TextEstimate(size, list); break;
      case Conversion::kPointer:
        (void)va_arg(list, void*);
        estimate = 20;
        break;
      case Conversion::kCount: (void)va_arg(list, void*); break;
      default:
        // "%%" and letters printf does not know consume no argument.
        converts = false;
        break;
    }
    if (converts) {
      RememberWidth(percent, letter, width);
      sum += (estimate > width ? estimate : width) + 1;
    } else {
      sum += 1;
    }
    // Continues behind the letter, so the second '%' of "%%" does not open a conversion.
    p = letter + 1;
  }
  va_end(list);
  // "%s=%d" with "key" gives 5 for the format, 3 + 1 and 20 + 1 for the conversions and 10 spare,
  // 40 in all. The sum is kept in 64 bits and capped, so very long texts do not wrap round to a
  // small size.
  std::uint64_t total = length + sum + 10;
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(total);
}

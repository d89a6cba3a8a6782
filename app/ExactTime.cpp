#include "app/ExactTime.h"

namespace {

using U128 = unsigned __int128;

constexpr ULONG kMaxDecimals = 18;
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

U128 PowerOfTen(ULONG n) {
  U128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits into value; false when there are none or they pass limit.
bool Digits(std::string_view text, U128 limit, U128* value) {
  if (text.empty()) return false;
  U128 v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > limit) return false;
  }
  *value = v;
  return true;
}

}  // namespace

bool ReadExactTime(std::string_view text, SExactTime& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const std::size_t dot = text.find('.');
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  std::string_view whole = text.substr(0, dot);
  if (dot != std::string_view::npos && fraction.empty()) return false;
  if (fraction.size() > kMaxDecimals) return false;
  // 2^34 seconds (five centuries): units * rate then stays below 2^128.
  constexpr U128 kMaxSeconds = U128{1} << 34;
  U128 seconds = 0;
  int fields = 0;
  while (true) {
    const std::size_t colon = whole.find(':');
    U128 field = 0;
    const std::string_view digits = whole.substr(0, colon);
    if (digits.empty() && colon == std::string_view::npos && fields == 0 && !fraction.empty()) {
      // ".5": no whole seconds
    } else if (!Digits(digits, kMaxSeconds, &field)) {
      return false;
    }
    seconds = seconds * 60 + field;
    if (seconds > kMaxSeconds || ++fields > 3) return false;
    if (colon == std::string_view::npos) break;
    whole.remove_prefix(colon + 1);
  }
  U128 fractionUnits = 0;
  if (!fraction.empty() && !Digits(fraction, PowerOfTen(kMaxDecimals), &fractionUnits)) return false;
  out.decimals = static_cast<ULONG>(fraction.size());
  out.units = seconds * PowerOfTen(out.decimals) + fractionUnits;
  return true;
}

bool SameTime(const SExactTime& a, const SExactTime& b) {
  const ULONG decimals = a.decimals > b.decimals ? a.decimals : b.decimals;
  return a.units * PowerOfTen(decimals - a.decimals) == b.units * PowerOfTen(decimals - b.decimals);
}

std::uint64_t FramesAt(const SExactTime& t, ULONG rate, std::uint64_t i) {
  // floor(i * units * rate / 10^d) as i * q + floor(i * r / 10^d), with q and r
  // the quotient and remainder of units * rate by 10^d: no product passes 128 bits
  // for units below 2^34 * 10^18.
  const U128 scale = PowerOfTen(t.decimals);
  const U128 product = t.units * rate;
  const U128 q = product / scale;
  const U128 r = product % scale;
  if (q != 0 && i > kAllOnes / q) return kAllOnes;
  const U128 frames = q * i + (r * i) / scale;
  return frames >= kAllOnes ? kAllOnes : static_cast<std::uint64_t>(frames);
}

#include "app/ExactTime.h"

namespace {

using U128 = unsigned __int128;

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

U128 PowerOfTen(ULONG n) {
  U128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits into value, saturated at limit; false when there are none or
// one is no digit.
bool Digits(std::string_view text, U128 limit, U128* value) {
  if (text.empty()) return false;
  U128 v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > limit) v = limit;
  }
  *value = v;
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole seconds of "s", "m:s" or "h:m:s" (".5" has none), saturated.
bool WholeSeconds(std::string_view whole, bool hasFraction, U128* seconds) {
  constexpr U128 kMaxSeconds = kAllOnes;
  *seconds = 0;
  if (whole.empty()) return hasFraction;
  for (int fields = 1;; ++fields) {
    if (fields > 3) return false;
    const std::size_t colon = whole.find(':');
    U128 field = 0;
    if (!Digits(whole.substr(0, colon), kMaxSeconds, &field)) return false;
    *seconds = *seconds * 60 + field;
    if (*seconds > kMaxSeconds) *seconds = kMaxSeconds;
    if (colon == std::string_view::npos) return true;
    whole.remove_prefix(colon + 1);
  }
}

// i * t * rate / 10^d as its whole part q * i * rate (the whole seconds) and
// the rest r * i * rate (r below 10^d): no product passes 128 bits.
struct SProduct {
  U128 whole;  // all ones (of 64 bits) and more when it does not fit
  U128 rest;   // to be divided by 10^d
};

SProduct ProductOf(const SExactTime& t, ULONG rate, std::uint64_t i) {
  const U128 scale = PowerOfTen(t.decimals);
  const U128 seconds = t.units / scale;
  const U128 r = t.units % scale;
  const U128 perPiece = seconds * rate;  // below 2^96
  const U128 restPerPiece = r * rate;    // below 2^92
  constexpr U128 kTooLarge = U128{kAllOnes} + 1;
  SProduct p;
  p.whole = perPiece != 0 && i > kAllOnes / perPiece ? kTooLarge : perPiece * i;
  // Twice the rest must fit as well (NearestFrameAt).
  if (restPerPiece != 0 && i > (~U128{0} / 4) / restPerPiece) {
    p.whole = kTooLarge;
    p.rest = 0;
  } else {
    p.rest = restPerPiece * i;
  }
  return p;
}

std::uint64_t Fit(U128 frames) { return frames >= kAllOnes ? kAllOnes : static_cast<std::uint64_t>(frames); }

}  // namespace

bool ReadExactTime(std::string_view text, SExactTime& out) {
  text = Trimmed(text);
  const std::size_t dot = text.find('.');
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (dot != std::string_view::npos && fraction.empty()) return false;
  if (fraction.size() > kMaxTimeDecimals) return false;
  U128 seconds = 0;
  if (!WholeSeconds(text.substr(0, dot), !fraction.empty(), &seconds)) return false;
  U128 fractionUnits = 0;
  if (!fraction.empty() && !Digits(fraction, PowerOfTen(kMaxTimeDecimals), &fractionUnits)) return false;
  out.decimals = static_cast<ULONG>(fraction.size());
  out.units = seconds * PowerOfTen(out.decimals) + fractionUnits;
  return true;
}

ULONG DecimalsOf(std::string_view text) {
  text = Trimmed(text);
  const std::size_t dot = text.find('.');
  return dot == std::string_view::npos ? 0 : static_cast<ULONG>(text.size() - dot - 1);
}

bool SameTime(const SExactTime& a, const SExactTime& b) {
  const ULONG decimals = a.decimals > b.decimals ? a.decimals : b.decimals;
  return a.units * PowerOfTen(decimals - a.decimals) == b.units * PowerOfTen(decimals - b.decimals);
}

std::uint64_t FramesAt(const SExactTime& t, ULONG rate, std::uint64_t i) {
  const SProduct p = ProductOf(t, rate, i);
  return Fit(p.whole + p.rest / PowerOfTen(t.decimals));
}

std::uint64_t NearestFrameAt(const SExactTime& t, ULONG rate, std::uint64_t i) {
  const SProduct p = ProductOf(t, rate, i);
  const U128 scale = PowerOfTen(t.decimals);
  return Fit(p.whole + (2 * p.rest + scale) / (2 * scale));
}

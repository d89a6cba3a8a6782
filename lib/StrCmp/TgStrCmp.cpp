/*
 * Compares two texts byte by byte, each ending at NUL or at its own terminator, and copies bytes
 * with or without a bound on the destination.
 */
#include "lib/StrCmp/TgStrCmp.h"

#include <cstring>

#include "lib/Trap/CTrapFrame.h"
#include "platform/casemap.h"

namespace {

bool AtEnd(const char* p, char terminator) { return *p == '\0' || *p == terminator; }

LONG ByteDifference(char a, char b) {
  return static_cast<LONG>(static_cast<unsigned char>(a)) - static_cast<LONG>(static_cast<unsigned char>(b));
}

}  // namespace

LONG TgStrCmp(const char* a, char terminatorA, const char* b, char terminatorB, ULONG exact) {
  CTrapFrame tf("TgStrCmp");
  static constexpr COUNTRYCODE kCurrent{0, 0};
  LONG result = 0;
  while (result == 0 && !AtEnd(a, terminatorA) && !AtEnd(b, terminatorB)) {
    if (*a == *b || exact != 0) {
      result = ByteDifference(*a, *b);
    } else {
      // Both bytes are case-mapped in a local pair, so the texts themselves stay unchanged.
      char pair[2] = {*a, *b};
      DosMapCase(2, &kCurrent, pair);
      result = ByteDifference(pair[0], pair[1]);
    }
    ++a;
    ++b;
  }
  if (result != 0) return result;
  // With no difference so far, the longer text ranks higher.
  if (!AtEnd(a, terminatorA)) return 1;
  if (!AtEnd(b, terminatorB)) return -1;
  return 0;
}

// The count returned includes the NUL, unlike that of TgStrCpyMax; the destination must have room
// for all of it.
ULONG TgStrCpy(char* destination, const char* source) {
  CTrapFrame tf("TgStrCpy");
  const ULONG n = static_cast<ULONG>(std::strlen(source)) + 1;
  std::memcpy(destination, source, n);
  return n;
}

ULONG TgStrCpyMax(char* destination, ULONG destinationSize, const char* source, ULONG sourceLength) {
  if (destinationSize == 0) return 0;
  ULONG n = sourceLength < destinationSize ? sourceLength : destinationSize;
  if (n > 0) std::memcpy(destination, source, n);
  // A full destination gives its last byte to the NUL: size 4 and source "abcdef" copy four bytes,
  // then n drops to 3, which is returned.
  if (n == destinationSize) --n;
  destination[n] = '\0';
  return n;
}

ULONG TgMemCpyMax(void* destination, ULONG destinationSize, const void* source, ULONG sourceLength) {
  const ULONG n = sourceLength < destinationSize ? sourceLength : destinationSize;
  if (n > 0) std::memcpy(destination, source, n);
  return n;
}

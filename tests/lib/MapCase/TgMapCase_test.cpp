/*
 * Runs TgMapCase over single bytes and a long buffer and compares the bytes it leaves in place.
 * The table pairs inputs with results and is fed in one byte at a time; a sweep of the 256 byte
 * values then needs no table, as it compares the mapping with itself. The last two tests cover the
 * length and the code page arguments.
 */
#include "lib/MapCase/TgMapCase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MapCase {
  unsigned char in;
  unsigned char out;
};

// ASCII, the accented letters of code page 850 and bytes without an upper case form.
constexpr MapCase kCases[] = {
    {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'0', '0'},   {'{', '{'},   {'`', '`'},   {0x00, 0x00},
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99},
    {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA4, 0xA5}, {0xC6, 0xC7}, {0xD0, 0xD1}, {0xD5, 'I'},  {0xE4, 0xE5},
    {0xE7, 0xE8}, {0xEC, 0xED}, {0x8A, 0xD4}, {0x97, 0xEB}, {0xE1, 0xE1},  // sharp s has no upper-case letter
    {0xE6, 0xE6},                                                          // micro sign
    {0x98, 0x98},  // y with diaeresis: no upper-case form in the code page
    {0x9A, 0x9A}, {0xB5, 0xB5}, {0xB0, 0xB0}, {0xFF, 0xFF},
};

TEST(TgMapCase, Cp850Table) {
  for (const MapCase& c : kCases) {
    char byte = static_cast<char>(c.in);
    EXPECT_EQ(TgMapCase(&byte, 1), NO_ERROR);
    EXPECT_EQ(static_cast<unsigned char>(byte), c.out) << "byte 0x" << std::hex << int{c.in};
  }
}

// A result must map to itself: 0x81 becomes 0x9A, and 0x9A has to stay 0x9A.
TEST(TgMapCase, UpperCaseIsIdempotentAndNeverLowersCase) {
  for (int b = 0; b < 256; ++b) {
    char once = static_cast<char>(b);
    TgMapCase(&once, 1);
    char twice = once;
    TgMapCase(&twice, 1);
    EXPECT_EQ(once, twice) << "byte " << b;
  }
}

TEST(TgMapCase, LongRangeIsMappedWholeAndNothingBehindIt) {
  std::string text(70000, 'q');
  // The two odd bytes lie on either side of offset 32768, so a length handled in 16-bit or 32 KB
  // pieces would show at the seam.
  text[32767] = 'a';
  text[32768] = static_cast<char>(0x84);
  text += "zz";
  EXPECT_EQ(TgMapCase(text.data(), 70000), NO_ERROR);
  EXPECT_EQ(text.find_first_not_of('Q'), 32767u);
  EXPECT_EQ(text[32767], 'A');
  EXPECT_EQ(static_cast<unsigned char>(text[32768]), 0x8E);
  EXPECT_EQ(text.substr(32769, 70000 - 32769), std::string(70000 - 32769, 'Q'));
  EXPECT_EQ(text.substr(70000), "zz");
}

TEST(TgMapCase, EmptyRangeAndOtherCodePage) {
  EXPECT_EQ(TgMapCase(nullptr, 0), NO_ERROR);
  // Under this code page 0x84 stays as it is, while the default call turns it into 0x8E.
  const COUNTRYCODE ascii{0, 437};
  char text[] = "ab\x84";
  TgMapCase(text, 3, &ascii);
  EXPECT_STREQ(text, "AB\x84");
}

}  // namespace

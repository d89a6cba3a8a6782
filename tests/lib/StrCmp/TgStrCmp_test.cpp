/*
 * Checks the string helpers for comparing with optional terminators and case folding, for copying
 * with a NUL, and for bounded copies of text and memory. Comparisons run from a table and are
 * judged by sign alone. The copy tests prefill their buffers with 'x', so a byte written too far
 * shows up.
 */
#include "lib/StrCmp/TgStrCmp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

int Sign(LONG v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Besides NUL, each string ends at its own terminator character ta or tb, where 0 adds none. With
// exact 0 case is folded, with 1 the bytes are compared as they are.
struct CompareCase {
  const char* a;
  char ta;
  const char* b;
  char tb;
  ULONG exact;
  int sign;
};

// With ':' as terminator "C:\\x" and "c:\\y" shrink to "C" and "c" and are equal. The umlaut
// literals are split because a hex escape would swallow the following "be" as further digits.
constexpr CompareCase kCompare[] = {
    {"wave.wav", 0, "WAVE.WAV", 0, 0, 0},
    {"wave.wav", 0, "WAVE.WAV", 0, 1, 1},  // 'w' 0x77 against 'W' 0x57
    {"a.wav", 0, "a.wa", 0, 0, 1},
    {"a.wa", 0, "a.wav", 0, 0, -1},
    {"C:\\x", ':', "c:\\y", ':', 0, 0},
    {"C:\\x", 0, "c:\\y", 0, 0, -1},
    {"", 0, "", 0, 0, 0},
    {"", 0, "a", 0, 0, -1},
    {"a", 0, "", 0, 0, 1},
    {"abc", 'b', "a", 0, 0, 0},  // a ends at its terminator
    {"abc", 0, "abd", 0, 0, -1},
    {"\x84"
     "ber",
     0,
     "\x8E"
     "BER",
     0, 0, 0},  // a-umlaut and A-umlaut of code page 850
    {"\x84", 0, "\x8E", 0, 1, -1},
    {"\xE1", 0, "S", 0, 0, 1},  // bytes compare unsigned
    {"[", 0, "a", 0, 0, 1},     // compared after upper-casing: "[" 0x5B after "A" 0x41
};

TEST(TgStrCmp, Table) {
  for (const CompareCase& c : kCompare) {
    EXPECT_EQ(Sign(TgStrCmp(c.a, c.ta, c.b, c.tb, c.exact)), c.sign)
        << '"' << c.a << "\" vs \"" << c.b << "\" exact " << c.exact;
  }
}

// The result counts the NUL, unlike that of TgStrCpyMax.
TEST(TgStrCpy, CopiesWithNul) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(TgStrCpy(out, "abc"), 4u);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'x');
}

TEST(TgStrCpyMax, BoundedCopies) {
  struct Case {
    ULONG size;
    ULONG length;
    ULONG result;
    const char* text;
  };
  // The size includes room for the NUL: 4 holds "abc" whole, 3 cuts it to "ab", and 1 leaves just
  // the NUL.
  const Case cases[] = {{8, 3, 3, "abc"}, {4, 3, 3, "abc"}, {3, 3, 2, "ab"}, {1, 3, 0, ""}, {8, 0, 0, ""}};
  for (const Case& c : cases) {
    // One byte more than the largest size, so that out[c.size] is a valid guard byte in each case.
    char out[9];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(TgStrCpyMax(out, c.size, "abcdef", c.length), c.result) << c.size << "/" << c.length;
    EXPECT_STREQ(out, c.text);
    EXPECT_EQ(out[c.size], 'x') << "written past the destination";
  }
  char untouched = 'x';
  EXPECT_EQ(TgStrCpyMax(&untouched, 0, "abc", 3), 0u);
  EXPECT_EQ(untouched, 'x');
}

// No NUL is added: after the second copy the 'b' of the first still follows the 'z'.
TEST(TgMemCpyMax, CopiesTheSmallerLength) {
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(TgMemCpyMax(out, 2, "abc", 3), 2u);
  EXPECT_EQ(std::memcmp(out, "abxx", 4), 0);
  EXPECT_EQ(TgMemCpyMax(out, 4, "z", 1), 1u);
  EXPECT_EQ(std::memcmp(out, "zbxx", 4), 0);
}

}  // namespace

// Times as typed in exact decimals: the forms /st takes read without rounding,
// equal times whatever their decimals, and frames as the floor of the exact
// product, where double arithmetic lands a frame short (piece 3 of 0.3 s at 8000
// per second starts at 3 * 0.3 * 8000 = 7199.999999999999 in doubles).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/ExactTime.h"

namespace {

using U128 = unsigned __int128;

SExactTime Read(const std::string& text) {
  SExactTime t;
  EXPECT_TRUE(ReadExactTime(text, t)) << text;
  return t;
}

struct ReadCase {
  const char* text;
  std::uint64_t units;
  ULONG decimals;
};

TEST(ReadExactTime, TakesTheFormsOfStAsTyped) {
  const ReadCase cases[] = {
      {"90", 90, 0},
      {"1.5", 15, 1},
      {"1.50", 150, 2},
      {"0.3", 3, 1},
      {".5", 5, 1},
      {"1:30", 90, 0},
      {"0:01:30.25", 9025, 2},
      {"2:00:00", 7200, 0},
      {"1:02:03.004", 3723004, 3},
      {"  12.5\t", 125, 1},
      {"\t1:00 ", 60, 0},
      {"0", 0, 0},
      {"0.000000000000000001", 1, 18},
      {"17179869185", 17179869185u, 0},
      {"4772185:53:05", 17179869185u, 0},
      {"18446744073709551615", 18446744073709551615u, 0},
      // Past 2^64 - 1 seconds a time is taken as 2^64 - 1, which no frame count reaches.
      {"99999999999999999999999999999999999999999", 18446744073709551615u, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    SExactTime t;
    t.units = 77;
    t.decimals = 77;
    ASSERT_TRUE(ReadExactTime(c.text, t));
    EXPECT_TRUE(t.units == c.units) << static_cast<std::uint64_t>(t.units);
    EXPECT_EQ(t.decimals, c.decimals);
  }
}

TEST(ReadExactTime, RefusesAnyOtherTextAndLeavesTheResult) {
  const char* const refused[] = {
      "",
      "   ",
      ".",
      "5.",
      "1..5",
      "1.2.3",
      "1:",
      ":30",
      "1::2",
      "1:2:3:4",
      "1:.5",
      "-1",
      "+1",
      "1e3",
      "1,5",
      "1 .5",
      "1. 5",
      "abc",
      "0x10",
      "1.5s",
      "1.5/ExcSignal",
      "0.0000000000000000001",  // 19 decimals
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    SExactTime t;
    t.units = 77;
    t.decimals = 7;
    EXPECT_FALSE(ReadExactTime(text, t));
    EXPECT_TRUE(t.units == 77 && t.decimals == 7);
  }
}

TEST(SameTime, ComparesTheValuesWhateverTheirDecimals) {
  EXPECT_TRUE(SameTime(Read("1.5"), Read("1.500000")));
  EXPECT_TRUE(SameTime(Read("1.500000"), Read("1.5")));
  EXPECT_TRUE(SameTime(Read("90"), Read("1:30.000")));
  EXPECT_TRUE(SameTime(Read("0"), Read("0.000000000000000000")));
  EXPECT_TRUE(SameTime(Read("3723.004"), Read("1:02:03.004")));
  EXPECT_FALSE(SameTime(Read("1.5"), Read("1.500001")));
  EXPECT_FALSE(SameTime(Read("1.500001"), Read("1.5")));
  EXPECT_FALSE(SameTime(Read("0.000000000000000001"), Read("0")));
  EXPECT_FALSE(SameTime(Read("15"), Read("1.5")));
}

TEST(FramesAt, IsTheFloorOfTheExactProduct) {
  struct Case {
    const char* time;
    ULONG rate;
    std::uint64_t frames;
  };
  const Case cases[] = {
      {"0.3", 8000, 2400},
      {"0.9", 8000, 7200},
      {"0.7", 44100, 30870},
      {"0.1", 48000, 4800},
      {"0:01:30.25", 44100, 3980025},
      {"1:00:00", 96000, 345600000},
      {"0.0001", 8000, 0},  // 0.8 frames
      {"0.0002", 8000, 1},  // 1.6 frames
      {"0.999999", 8000, 7999},
      {"0.000000000000000001", 4294967295u, 0},
      {"0", 44100, 0},
      {"17179869184", 1000000, 17179869184000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.time) + " at " + std::to_string(c.rate));
    EXPECT_EQ(FramesAt(Read(c.time), c.rate), c.frames);
  }
}

TEST(FramesAt, PiecesOfATimeAreWholeWhereTheProductIsWhole) {
  // Piece i of 0.3 s at 8000 per second starts at 2400 * i exactly, however far.
  const SExactTime t = Read("0.3");
  for (std::uint64_t i : {0ull, 1ull, 2ull, 3ull, 7ull, 10ull, 1000ull, 123456789ull, 1ull << 40})
    EXPECT_EQ(FramesAt(t, 8000, i), 2400 * i) << i;
  // 0.9 s pieces are 7200 frames each.
  for (std::uint64_t i = 0; i < 50; ++i) EXPECT_EQ(FramesAt(Read("0.9"), 8000, i), 7200 * i) << i;
}

TEST(FramesAt, PiecesOfATimeThatIsNoWholeNumberOfFramesStartAtTheFloor) {
  // 0.3337 s at 8000 per second is 2669.6 frames: piece i starts at
  // floor(i * 26696 / 10), so the pieces are 2669 or 2670 frames long.
  const SExactTime t = Read("0.3337");
  for (std::uint64_t i = 0; i < 1000; ++i) EXPECT_EQ(FramesAt(t, 8000, i), i * 26696 / 10) << i;
  // 1/10000 s at 8000 per second: 0.8 frames per piece.
  const SExactTime small = Read("0.0001");
  for (std::uint64_t i = 0; i < 100; ++i) EXPECT_EQ(FramesAt(small, 8000, i), i * 8 / 10) << i;
  // With many decimals: 1.234567890123456789 s at 44100, piece 3.
  const SExactTime fine = Read("1.234567890123456789");
  const U128 exact = U128{1234567890123456789ull} * 44100 * 3 / U128{1000000000000000000ull};
  EXPECT_TRUE(FramesAt(fine, 44100, 3) == exact) << FramesAt(fine, 44100, 3);
}

TEST(FramesAt, GivesAllOnesWhenTheFrameDoesNotFit) {
  const std::uint64_t allOnes = ~std::uint64_t{0};
  EXPECT_EQ(FramesAt(Read("0.3"), 8000, allOnes), allOnes);
  EXPECT_EQ(FramesAt(Read("1"), 8000, allOnes / 8000 + 1), allOnes);
  EXPECT_EQ(FramesAt(Read("1"), 8000, allOnes / 8000), allOnes / 8000 * 8000);
  EXPECT_EQ(FramesAt(Read("17179869184"), 4294967295u), allOnes);  // 2^66 - 2^34
  // A fraction of a frame per piece never overflows on its own.
  EXPECT_EQ(FramesAt(Read("0.0001"), 8000, allOnes), static_cast<std::uint64_t>(U128{allOnes} * 8 / 10));
}

}  // namespace

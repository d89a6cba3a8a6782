#include "lib/Mem/CString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/StdoutCapture.h"

namespace {

ULONG Estimate(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ULONG n = TgGetSPrintfSize(format, args);
  va_end(args);
  return n;
}

std::string Bytes(const CMem& m) { return std::string(m.GetData() ? m.GetData() : "", m.GetSize()); }

TEST(TgGetSPrintfSize, ExamplesOfTheEstimate) {
  EXPECT_EQ(Estimate("no conversion"), 13u + 10u);
  EXPECT_EQ(Estimate(""), 10u);
  EXPECT_EQ(Estimate("file %s not exists", "abcdefgh.wav"), 41u);
  EXPECT_EQ(Estimate("can not open file %s, rc = %lu", "abcdefgh.wav", 5ul), 74u);
  // width 10 remembered from the f conversion also meets the d conversion (20 wins)
  const char* f = "%10.2f and %d";
  EXPECT_EQ(Estimate(f, 1.5, 7), std::strlen(f) + 33 + 21 + 10);
  // a width without precision is not remembered
  EXPECT_EQ(Estimate("%5d", 12345), 3u + 21 + 10);
  // a remembered width above the estimate wins, also for later conversions
  const char* wide = "%40.1f %c";
  EXPECT_EQ(Estimate(wide, 2.0, 'x'), std::strlen(wide) + 41 + 41 + 10);
  EXPECT_EQ(Estimate("%c", 'a'), 2u + 2 + 10);
}

TEST(TgGetSPrintfSize, ArgumentsAreReadAsTheirConversionsName) {
  // A double between integers and a text behind them: reading any argument with
  // the wrong type would measure a wrong text.
  const char* text = "twelve chars";
  const char* format = "%ld %u %lu %hd %e %s";
  EXPECT_EQ(Estimate(format, -1L, 2u, 3ul, 4, 5.0, text),
            std::strlen(format) + 21 * 4 + 33 + std::strlen(text) + 1 + 10);
  EXPECT_EQ(Estimate("%Lf %s", 1.0L, text), 6u + 33 + 13 + 10);
  EXPECT_EQ(Estimate("%s", static_cast<const char*>(nullptr)), 2u + 7 + 10);
  // "%%" takes no argument; a lone '%' at the end stops the scan
  EXPECT_EQ(Estimate("100%% %s", text), 8u + 1 + 13 + 10);
  EXPECT_EQ(Estimate("50%"), 3u + 1 + 10);
}

template <typename... Args>
constexpr bool FormatFits(const char* format) {
  const tg_format::SArgument args[sizeof...(Args) + 1] = {tg_format::Describe<Args>()..., {}};
  return tg_format::Fits(format, args, sizeof...(Args));
}

// The compile-time check of the format constructor: formats of this system pass,
// what would read an argument as another type or size does not.
static_assert(FormatFits<const char*, unsigned long>("can not open file %s, rc = %lu"));
static_assert(FormatFits<double, int, char, char*, void*, long double>("%10.2f %d %c %% %-20s %p %Lf"));
static_assert(FormatFits<std::size_t, int, double, short>("%zu %.*f %hd"));
static_assert(FormatFits<>("no conversion, 100%%"));
static_assert(!FormatFits<ULONG>("rc = %lu"));  // a 32-bit value for a long conversion
static_assert(!FormatFits<unsigned long>("%u"));
static_assert(!FormatFits<int>("%s"));
static_assert(!FormatFits<float>("%d"));
static_assert(!FormatFits<const char*>("%s %s"));
static_assert(!FormatFits<const char*, int>("%s"));
static_assert(!FormatFits<int>("%n"));
static_assert(!FormatFits<int>("50%"));

TEST(CString, FormattedTextCountsItsNul) {
  CString s("Error in %s", "");
  EXPECT_EQ(s.GetSize(), 10u);
  EXPECT_STREQ(s.Text(), "Error in ");
  CString e("can not open file %s, rc = %lu", "a.wav", 2ul);
  EXPECT_STREQ(e.Text(), "can not open file a.wav, rc = 2");
  EXPECT_EQ(e.GetSize(), std::strlen(e.Text()) + 1);
}

TEST(CString, OutputLongerThanTheEstimateIsWhole) {
  // widths without precision and a huge number are all beyond the estimate
  CString s("%300d|%-200s|%f", 7, "x", 1e300);
  std::string expected = std::string(299, ' ') + "7|x" + std::string(199, ' ') + "|";
  ASSERT_GT(s.GetSize(), expected.size());
  EXPECT_EQ(std::string(s.Text()).substr(0, expected.size()), expected);
  EXPECT_EQ(s.GetSize(), std::strlen(s.Text()) + 1);
  s.AddFormat("%500s", "end");
  EXPECT_EQ(std::string(s.Text()).substr(s.GetSize() - 4), "end");
}

TEST(CString, AppendingKeepsOneNulAtTheEnd) {
  CString s("file %s", "a");
  s += " exists";
  EXPECT_EQ(Bytes(s), std::string("file a exists\0", 14));
  s.AddText("[span", 5);  // no NUL: the text stays unterminated
  EXPECT_EQ(Bytes(s), "file a exists[span");
  s += "]";
  EXPECT_EQ(Bytes(s), std::string("file a exists[span]\0", 20));
  EXPECT_EQ(s.AddFormat(" %d", 42), 19u);
  EXPECT_STREQ(s.Text(), "file a exists[span] 42");
}

TEST(CString, NullAndEmptyInput) {
  CString s("abc");
  EXPECT_EQ(s.GetSize(), 4u);
  EXPECT_EQ(s.AddText(nullptr, 3), 4u);
  EXPECT_EQ(s.AddText("x", 0), 4u);
  EXPECT_STREQ(s.Text(), "abc");
  EXPECT_EQ(s.Set(nullptr), 0u);
  EXPECT_EQ(s.GetSize(), 0u);
  s = "";
  EXPECT_EQ(s.GetSize(), 1u);
  s.SetText("xy", 2);
  EXPECT_EQ(Bytes(s), "xy");
  EXPECT_EQ(s.Format("%s", "new"), 0u);
  EXPECT_STREQ(s.Text(), "new");
}

CString Thrower() {
  CString local("file %s not exists", "gone.wav");
  throw local;
}

TEST(CString, CaughtCopyOutlivesTheThrower) {
  try {
    Thrower();
    FAIL();
  } catch (CString e) {
    EXPECT_STREQ(e.Text(), "file gone.wav not exists");
  }
  try {
    throw CString("rc = %lu", 640ul);
  } catch (CMem& base) {  // a handler for the base type catches it too
    EXPECT_STREQ(base.GetData(), "rc = 640");
  }
}

TEST(TgVioWrtCharStr, PlacesTextWithoutMovingTheCursor) {
  testsupport::StdoutCapture capture;
  ULONG n = TgVioWrtCharStr(2, 5, "%s=%lu", "ab", 12ul);
  std::string out = capture.Finish();
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(out, "\0337\033[3;6Hab=12\0338");
  // longer than the estimate (a width without precision): measured, not cut
  testsupport::StdoutCapture longer;
  EXPECT_EQ(TgVioWrtCharStr(0, 0, "%100d", 7), 100u);
  EXPECT_EQ(longer.Finish(), "\0337\033[1;1H" + std::string(99, ' ') + "7\0338");
}

}  // namespace

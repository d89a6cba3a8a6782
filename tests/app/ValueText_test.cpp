// The tool's value checks: what is read whole and fits is taken, anything else is
// refused with the message that quotes the value.
#include <gtest/gtest.h>

#include <string>

#include "app/RunOptions.h"
#include "app/ValueText.h"
#include "lib/Mem/CString.h"

namespace {

// The message a call throws, or "" when it returns.
template <typename F>
std::string Refusal(F f) {
  // The message is returned instead of being matched here, so one comparison shows both that the
  // call refused and how it worded the refusal. An exception of another type is not caught here
  // and fails the test.
  try {
    f();
  } catch (CString e) {
    return e.Text();
  }
  return "";
}

struct NumberCase {
  const char* text;
  // Refused rows put 0 here, and the loop does not look at it for them.
  std::uint64_t value;  // when accepted
  bool accepted;
};

// 64 bits wide when the line is read; a RIFF source's 32-bit limit is checked
// once the source is open.
TEST(ReadNumber, TakesWholeDecimalsBelowTheNotGivenValue) {
  // 18446744073709551614 is the largest value taken; one more still fits in 64 bits but is
  // refused. 184467440737095516140 is ten times that largest value: a reader that let the
  // multiplication wrap would see 18446744073709551596 and accept it. Leading blanks and a
  // trailing "/ExcSignal" or "/ExcDump" are passed over, while a trailing blank, a sign, quotes or
  // a longer suffix refuse the value.
  const NumberCase cases[] = {
      {"0", 0, true},
      {"409600", 409600, true},
      {"  17", 17, true},
      {"4294967294", 4294967294u, true},
      {"4294967295", 4294967295u, true},
      {"99999999999", 99999999999u, true},
      {"18446744073709551614", 18446744073709551614u, true},
      {"12/ExcSignal", 12, true},
      {"7/ExcDump", 7, true},
      {"18446744073709551615", 0, false},
      {"99999999999999999999", 0, false},
      {"184467440737095516140", 0, false},
      {"", 0, false},
      {"-1", 0, false},
      {"+5", 0, false},
      {"12.5", 0, false},
      {"1e3", 0, false},
      {"\"100\"", 0, false},
      {"/ExcSignal", 0, false},
      {"12 ", 0, false},
      {"12/ExcSignalx", 0, false},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.accepted) {
      EXPECT_EQ(ReadNumber(c.text), c.value);
    } else {
      // The quoted text is the argument as passed, blanks and suffix included: "12 " is refused as
      // invalid number "12 ".
      EXPECT_EQ(Refusal([&] { ReadNumber(c.text); }), "invalid number \"" + std::string(c.text) + "\"");
    }
  }
}

struct TimeCase {
  const char* text;
  double seconds;
  const char* refusal;  // null when accepted
};

TEST(ReadTime, TakesWholeTimesInTheThreeForms) {
  // 1:02:03.5 is 3600 + 120 + 3.5 = 3723.5 seconds. The limits on seconds, minutes and hours hold
  // once a colon is used: 12:60 and 60:00 are refused, while a plain 100000 is a valid number of
  // seconds.
  const TimeCase cases[] = {
      {"90", 90.0, nullptr},
      {"1:30", 90.0, nullptr},
      {"1:02:03.5", 3723.5, nullptr},
      {".5", 0.5, nullptr},
      {"0.25", 0.25, nullptr},
      {" 2", 2.0, nullptr},
      {"100000", 100000.0, nullptr},
      {"1.5/ExcDump", 1.5, nullptr},
      {"abc", 0, "invalid time \"abc\""},
      {"12abc", 0, "invalid time \"12abc\""},
      {"1,5", 0, "invalid time \"1,5\""},
      {"-1", 0, "invalid time \"-1\""},
      {"", 0, "invalid time \"\""},
      {"1:2:3:4", 0, "invalid time \"1:2:3:4\""},
      {"1e3", 0, "invalid time \"1e3\""},
      {"-1:30", 0, "invalid time \"-1:30\""},
      {" -5.x", 0, "invalid time \" -5.x\""},
      // The conversion's own refusals reach the user as it words them.
      {"1:", 0, "too many ':' in 1:"},
      {"1::2", 0, "too many ':' in 1::2"},
      {":5", 0, "too many ':' in :5"},
      {"5.", 0, "Error in 5."},
      {"5.x", 0, "Error in 5.x"},
      {"1:30.", 0, "Error in 1:30."},
      {"12:60", 0, "ss value > as 59 in 12:60"},
      {"60:00", 0, "mm value > as 59 in 60:00"},
      {"24:00:00", 0, "hh value > as 23 in 24:00:00"},
      // Messages quote the value as typed.
      {" 5.x", 0, "Error in  5.x"},
      {"5.x/ExcSignal", 0, "Error in 5.x/ExcSignal"},
      {"1:2\a", 0, "invalid time \"1:2\\x07\""},
      {"0.1234567890123456789", 0, "time 0.1234567890123456789 has more than 18 decimals"},
      {"0:00:01.1234567890123456789", 0, "time 0:00:01.1234567890123456789 has more than 18 decimals"},
      {"0.123456789012345678", 0.123456789012345678, nullptr},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.refusal == nullptr) {
      // The double is compared within a few units in the last place. The exact digits of the same
      // value are the subject of KeepsTheDigitsAsTyped.
      EXPECT_DOUBLE_EQ(ReadTime(c.text).seconds, c.seconds);
    } else {
      EXPECT_EQ(Refusal([&] { ReadTime(c.text); }), c.refusal);
    }
  }
}

// The value is kept in its digits: 0.7 s at 44100 frames per second is frame
// 30870, where 0.7 * 44100 in doubles is 30869.999...
TEST(ReadTime, KeepsTheDigitsAsTyped) {
  // A part of a frame is dropped: 4.25 s at 22050 is 93712.5 and gives 93712. The row of
  // 3000000000 seconds at rate 1 checks a frame number beyond the signed 32-bit range.
  const struct {
    const char* text;
    ULONG rate;
    std::uint64_t frames;
  } cases[] = {
      {"0.7", 44100, 30870},          {"1.1", 44100, 48510}, {"2.3", 44100, 101430},
      {"4.25", 22050, 93712},         {"1.5", 44100, 66150}, {"0:01:30.25", 48000, 4332000},
      {"3000000000", 1, 3000000000u}, {" 0.1", 10, 1},       {"1.5/ExcDump", 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FramesAt(ReadTime(c.text).exact, c.rate), c.frames);
  }
}

TEST(QuoteValue, ShowsControlBytesAndCutsLongValues) {
  EXPECT_EQ(QuoteValue("04294967296"), "04294967296");
  EXPECT_EQ(QuoteValue(" 5.x"), " 5.x");
  // The length 9 is passed because the text holds a zero byte; without it the string would end
  // there and the "b" after it would go untested.
  EXPECT_EQ(QuoteValue(std::string("a\x1b[2J\x07\x7f\0b", 9)), "a\\x1B[2J\\x07\\x7F\\x00b");
  EXPECT_EQ(QuoteValue(std::string(80, '9')), std::string(80, '9'));
  // 80 characters are shown whole, as the line above checks; a longer value keeps its first 80 and
  // gets "..." so that a huge argument can not flood the message.
  EXPECT_EQ(QuoteValue(std::string(50000000, '9')), std::string(80, '9') + "...");
  EXPECT_EQ(QuoteValue("caf\xC3\xA9"), "caf\xC3\xA9");  // other bytes as they are
}

TEST(ReadBufferSizeAndPriority, KeepToTheirRanges) {
  // The accepted sizes run from 1 to 268435456, which is 2 to the 28th; the refused neighbours 0
  // and 268435457 pin both ends.
  EXPECT_EQ(ReadBufferSize("1"), 1u);
  EXPECT_EQ(ReadBufferSize("268435456"), 268435456u);
  for (const char* bad : {"0", "268435457", "4k", ""})
    EXPECT_EQ(Refusal([&] { ReadBufferSize(bad); }), "invalid number \"" + std::string(bad) + "\"");

  // The digit before the point is the class and the number after it the delta, up to 31. Without a
  // point the delta is 0, but a point with nothing after it is refused.
  const SPriority p = ReadPriority("3.31");
  EXPECT_EQ(p.priorityClass, 3u);
  EXPECT_EQ(p.delta, 31u);
  EXPECT_EQ(ReadPriority("2").delta, 0u);
  for (const char* bad : {"5", "2.32", "2.", ".3", "a.b", "1.2.3", ""})
    EXPECT_EQ(Refusal([&] { ReadPriority(bad); }), "invalid number \"" + std::string(bad) + "\"");
}

TEST(MakeFileName, StripsOnePairOfQuotesAddsTheExtensionAndRefusesLongNames) {
  struct Case {
    // An extension is added when the last part of the path has no dot. A backslash does not
    // separate folders, so the dots of "..\x" belong to the name and it stays as it is. The
    // longest result is 255 characters: 251 + 4 for ".wav", or 254 and a dot.
    std::string value;
    std::string name;
  } cases[] = {
      {"x", "x.wav"},
      {"x.wav", "x.wav"},
      {"..\\x", "..\\x"},
      // Only the file's own name, after the last "/", decides.
      {"dir.d/x", "dir.d/x.wav"},
      {"./take1", "./take1.wav"},
      {"../a.b/c.wav", "../a.b/c.wav"},
      {"\"/data.d/take 1\"", "/data.d/take 1.wav"},
      {"\"/home/u/my song\"", "/home/u/my song.wav"},
      {"\"\"a\"\"", "\"a\".wav"},
      {"\"", "\".wav"},
      {std::string(251, 'a'), std::string(251, 'a') + ".wav"},
      {std::string(254, 'a') + ".", std::string(254, 'a') + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char out[kNameSize];
    MakeFileName(c.value.c_str(), out);
    EXPECT_EQ(std::string(out), c.name);
  }
  // Both names come to 256 characters, one past the limit: the first through the added ".wav", the
  // second as given.
  for (const std::string& tooLong : {std::string(252, 'a'), std::string(255, 'a') + "."}) {
    char out[kNameSize];
    EXPECT_EQ(Refusal([&] { MakeFileName(tooLong.c_str(), out); }), "file name too long: " + tooLong);
  }
}

TEST(MakeFileName, ANameEndingInASlashOrEmptyNamesNoFile) {
  // The message shows the value without its outer quotes, except where nothing is left inside
  // them; then it shows a pair of quotes, so that the sentence does not end in a blank.
  for (const auto& [value, shown] : {std::pair<const char*, const char*>{"out/", "out/"},
                                     {"/", "/"},
                                     {"\"/data/my takes/\"", "/data/my takes/"},
                                     {"\"\"", "\"\""},
                                     {"", "\"\""}}) {
    SCOPED_TRACE(value);
    char out[kNameSize];
    const std::string message = std::string("no file name in ") + shown;
    EXPECT_EQ(Refusal([&] { MakeFileName(value, out); }), message);
    CString target;
    EXPECT_EQ(Refusal([&] { MakeTargetName(value, target); }), message);
  }
}

TEST(MakeTargetName, OnlyAnAppendedExtensionHasTheLengthLimit) {
  // These two are 304 and 407 characters long and are taken unchanged, because their names already
  // have a dot and nothing is appended.
  const std::string longWithDot = std::string(300, 'a') + ".wav";
  const std::string longInFolders = std::string(200, 'd') + "/" + std::string(200, 'e') + "/x.wav";
  for (const std::string& name : {longWithDot, longInFolders, std::string("t")}) {
    CString target;
    MakeTargetName(name.c_str(), target);
    EXPECT_EQ(std::string(target.Text()), name == "t" ? "t.wav" : name);
  }
  CString target;
  EXPECT_EQ(Refusal([&] { MakeTargetName(std::string(251, 'a').c_str(), target); }), "");
  EXPECT_STREQ(target.Text(), (std::string(251, 'a') + ".wav").c_str());
  // The limit counts the folders too: 100 + 3 + 150 is 253 characters, and ".wav" makes 257,
  // though the last part alone would be only 154.
  const std::string tooLong = std::string(100, 'd') + ".d/" + std::string(150, 'x');
  EXPECT_EQ(Refusal([&] { MakeTargetName(tooLong.c_str(), target); }), "file name too long: " + tooLong);
}

}  // namespace

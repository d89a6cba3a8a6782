#include <gtest/gtest.h>

#include <string>

#include "lib/arg/CTgArg.h"

namespace {

// A minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF. A leading quote stops the number
// before its first digit.
TEST(CTgArgToUlong, Table) {
  struct Case {
    const char* text;
    ULONG value;
  };
  const Case cases[] = {
      {"409600", 409600},
      {"-1", 0xFFFFFFFFu},
      {"4294967296", 0},
      {"4294967295", 0xFFFFFFFFu},
      {"4294967297", 1},
      {"12.5", 12},
      {"", 0},
      {"abc", 0},
      {"  \t\n42", 42},
      {"+7", 7},
      {"-0", 0},
      {"\"10\"", 0},
      {" 100", 100},
      {"12abc", 12},
      {"--5", 0},
      {"0/ExcSignal", 0},
      {"99999999999", 1215752191},  // wraps modulo 2^32
  };
  for (const Case& c : cases) EXPECT_EQ(CTgArg::ToUlong(c.text), c.value) << '"' << c.text << '"';
}

// The fields are hours, minutes and seconds: "1:02:03.5" is 3600 + 120 + 3.5 = 3723.5. A fourth
// field is ignored, and a lone field may exceed 59.
TEST(CTgArgToSeconds, Values) {
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {
      {"90", 90.0},
      {"1:30", 90.0},
      {"1:02:03.5", 3723.5},
      {".5", 0.5},
      {"", 0.0},
      {"1:2:3:4", 3723.0},
      {":", 0.0},
      {"::5", 0.0},
      {"::", 0.0},
      {"abc", 0.0},
      {"12abc", 12.0},
      {"\"5\"", 0.0},
      {" 7", 7.0},
      {"23:59:59", 86399.0},
      {"100000", 100000.0},
      {"0:59", 59.0},
      {"2.25", 2.25},
      {"1:30.5", 90.5},
      {"-5", 4294967291.0},           // a negative field is taken as unsigned
      {"99999999999", 2147483647.0},  // out of range fields saturate
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(CTgArg::ToSeconds(c.text), c.seconds) << '"' << c.text << '"';
}

// A fraction must end the text, so ".5 " fails although "12abc" is accepted.
TEST(CTgArgToSeconds, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"1::2", "too many ':' in 1::2"},
      {"1:", "too many ':' in 1:"},
      {":5", "too many ':' in :5"},
      {"12:60", "ss value > as 59 in 12:60"},
      {"60:00", "mm value > as 59 in 60:00"},
      {"24:00:00", "hh value > as 23 in 24:00:00"},
      {"24:60:60", "hh value > as 23 in 24:60:60"},  // the first failing check is reported
      {"5.x", "Error in 5.x"},
      {"1:30.", "Error in 1:30."},
      {".5 ", "Error in .5 "},
      {"1.5:3", "Error in 1.5:3"},
  };
  for (const Case& c : cases) {
    try {
      CTgArg::ToSeconds(c.text);
      // Reached only if nothing was thrown; without it such a case would pass unnoticed.
      ADD_FAILURE() << "no error for \"" << c.text << '"';
    } catch (CString error) {
      EXPECT_STREQ(error.Text(), c.message);
    }
  }
}

TEST(CTgArgConversions, DoubleAndTime) {
  EXPECT_DOUBLE_EQ(CTgArg::ToDouble("2.5e1x"), 25.0);
  EXPECT_DOUBLE_EQ(CTgArg::ToDouble("x"), 0.0);
  try {
    CTgArg::ToTime("1:00");
    ADD_FAILURE() << "ToTime returned";
  } catch (CString error) {
    EXPECT_STREQ(error.Text(), "Time noch nicht implementiert");
  }
}

}  // namespace

// The arguments as typed, looked at before the line is parsed: whether a line
// that cannot be parsed names standard output, so that its refusal goes to
// standard error.
#include "app/LongOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(MayNameStandardOutput, ALoneDashAsTheTargetOrAReportOnStandardOutput) {
  const struct {
    const char* arguments;
    bool names;
  } cases[] = {
      {"a -", true},
      {"a - /bogus", true},
      {"{ a /cs:1 } - /x", true},
      {"a /REPORT:- b", true},
      {"a -Report:- b", true},
      {"- out /bogus", false},     // standard input, the first name
      {"a + - out", false},        // a source behind "+"
      {"{ - /st:1 } out", false},  // a source in braces
      {"a out /report:r.csv", false},
      {"a out -:x", false},
      {"a \"-\"", false},  // an argument in quotes is no lone "-"
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayNameStandardOutput(c.arguments), c.names) << c.arguments;
}

}  // namespace

#include "lib/Trap/TgFindArgWord.h"

#include <gtest/gtest.h>

namespace {

TEST(FindArgWord, FindsTheWordFollowedByABlankOrTheEnd) {
  struct Case {
    const char* text;
    const char* word;
    ULONG found;
  };
  const Case cases[] = {
      {"in out /ExcDump", "/ExcDump", 1},
      {"/ExcDump in", "/ExcDump", 1},
      {"x/ExcDump in", "/ExcDump", 1},  // need not start a word
      {"/ExcSignal /ExcDump", "/ExcSignal", 1},
      {"/ExcDumpX", "/ExcDump", 0},
      {"/ExcDump\tx", "/ExcDump", 0},  // a tab does not end it
      {"/excdump", "/ExcDump", 0},     // case-sensitive
      {"/Exc", "/ExcDump", 0},         // text ends inside the word
      {"", "/ExcDump", 0},
      {"in /Exc Dump", "/ExcDump", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TgFindArgWord(c.text, c.word), c.found) << c.text;
}

}  // namespace

/*
 * Runs the argument parser on small tables of SArgDef entries and short texts, and compares what
 * comes out with an expected string. Parsing happens in the constructor, so a bad table and a bad
 * text both surface there as a thrown CString. Two helpers walk the results, follow groups into
 * their nested parsers and flatten everything to text, with an error turned into "!" plus its
 * message, so good and failing cases share one comparison. The later tests call the parser
 * directly for what those strings leave out: type flags, table indexes, cleared outputs, the
 * process command line and clean-up after a failure.
 */
#include "lib/arg/CTgArg.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "value" per result, "-" for a switch, "{...}" for a group, or "!" and the message.
std::string Values(const CTgArg& parser) {
  std::string out;
  for (ULONG i = 0; i < parser.GetCount(); ++i) {
    ULONG code = 0, type = 0, index = 0;
    void* value = parser.GetArg(i, &code, &type, &index);
    // The same bar divides results inside a group, so "{n}|a" is a group holding n, then a. Where
    // braces are ordinary characters, "{x|}" is two plain values, "{x" and "}".
    if (i > 0) out += '|';
    // A switch is recognised first, and its value pointer is not read.
    if ((type & KArgTypMask) == 0) {
      out += '-';
    } else if (ArgIsSub(type)) {
      out += '{' + Values(*static_cast<const CTgArg*>(value)) + '}';
    } else {
      // Appending stops at the first NUL, so the value has to be NUL-terminated.
      out += static_cast<const char*>(value);
    }
  }
  return out;
}

std::string Parse(const std::vector<SArgDef>& table, const std::string& text) {
  try {
    // The length is passed explicitly, so a NUL inside the text reaches the parser instead of
    // ending it.
    CTgArg parser(table.data(), static_cast<ULONG>(table.size()), text.data(), static_cast<ULONG>(text.size()));
    // The string is built while the parser still exists; the nested group parsers are reached only
    // through its results.
    return Values(parser);
  } catch (CString error) {
    return std::string("!") + error.Text();
  }
}

// Inside a group, code 1 is the option and code 2 the positional value. A bare n, as in "{n}", is
// therefore a value with code 2; the option has to be written "/n:5".
const SArgDef kGroup[] = {{"n", 1, KArgTypUlong, nullptr, 0}, {nullptr, 2, KArgTypFile, nullptr, 0}};
// The two names differ only in case and neither entry has KArgCaseSensitive, so they count as
// duplicates.
const SArgDef kBrokenGroup[] = {{"n", 1, KArgTypUlong, nullptr, 0}, {"N", 2, KArgTypUlong, nullptr, 0}};

// Rows with an empty text and an expected error show that the table is checked even when there is
// nothing to parse. The number that ends the KArgTypSub messages matches the zero-based position
// of the offending entry: it is 1 for the second entry, whose code is 2.
TEST(CTgArgTable, Checks) {
  struct Case {
    std::vector<SArgDef> table;
    const char* text;
    const char* expected;
  };
  const std::string longName(254, 'x');
  const std::string tooLong(255, 'x');
  const Case cases[] = {
      {{{"a", 1, KArgTypSub, kGroup, 2}, {"b", 2, KArgTypSub, kGroup, 2}},
       "",
       "!Programmierfehler, KArgTypSub ist nur einmal erlaubt, gefunden auf 1"},
      {{{"x", 1, 1, nullptr, 0}, {nullptr, 2, KArgTypSub, nullptr, 0}},
       "",
       "!Programmierfehler, trotz KArgTypSub keine SubArgs auf 1"},
      {{{"ss", 1, 1, nullptr, 0}, {"SS", 2, 1, nullptr, 0}}, "", "!Programmierfehler, doppelter Parameter \"SS\""},
      {{{"SC", 1, 1, nullptr, 0}, {"SC", 1, 1, nullptr, 0}}, "", "!Programmierfehler, doppelter Parameter \"SC\""},
      {{{nullptr, 1, KArgTypFile, nullptr, 0}, {"", 2, KArgTypFile, nullptr, 0}},
       "",
       "!Programmierfehler, doppelter Parameter \"\""},
      {{{"\x84", 1, 1, nullptr, 0}, {"\x8E", 2, 1, nullptr, 0}},
       "",
       "!Programmierfehler, doppelter Parameter \"\x8E\""},  // the same letter in code page 850
      // Case-sensitive names, and a keyword beside an option of the same name.
      {{{"ss", 1, 1 | KArgCaseSensitive, nullptr, 0}, {"SS", 2, 1 | KArgCaseSensitive, nullptr, 0}},
       "/ss:1 /SS:2",
       "1|2"},
      {{{"ss", 1, 1 | KArgCaseSensitive, nullptr, 0}}, "/Ss:1", "!unknown parameter \"/Ss\""},
      {{{"go", 1, KArgKeyword, nullptr, 0}, {"go", 2, KArgTypNone, nullptr, 0}}, "GO /go", "-|-"},
      // A nameless KArgTypSub entry is not registered; it leaves room for a positional one.
      {{{nullptr, 1, KArgTypSub, kGroup, 2}, {nullptr, 2, KArgTypFile, nullptr, 0}}, "{n} a", "{n}|a"},
      // An empty sub-table: braces are ordinary and a second sub entry goes unnoticed.
      {{{"a", 1, KArgTypSub, kGroup, 0}, {"b", 2, KArgTypSub, kGroup, 0}, {nullptr, 3, 6 | KArgMultiple, nullptr, 0}},
       "{x}",
       "{x|}"},
      // The sub-table is checked when its first group is parsed.
      {{{nullptr, 1, KArgTypSub | KArgMultiple, kBrokenGroup, 2}}, "", ""},
      {{{nullptr, 1, KArgTypSub | KArgMultiple, kBrokenGroup, 2}},
       "{}",
       "!Programmierfehler, doppelter Parameter \"N\""},
      // Names up to 254 characters ("/" makes 255).
      {{{longName.c_str(), 1, 0, nullptr, 0}}, "", ""},
      {{{tooLong.c_str(), 1, 0, nullptr, 0}}, "", "!Programmierfehler, Parametername zu lang \"" /* + name */},
  };
  for (const Case& c : cases) {
    const std::string got = Parse(c.table, c.text);
    // Compares pointers, not text: copying an SArgDef keeps its name pointer, so this picks out
    // the one row built from tooLong. That row holds just the start of the message; the name and
    // closing quote are added here.
    if (c.table[0].name == tooLong.c_str()) {
      EXPECT_EQ(got, std::string(c.expected) + tooLong + "\"");
    } else {
      EXPECT_EQ(got, c.expected) << "text: " << c.text;
    }
  }
}

TEST(CTgArgGrammar, OtherTables) {
  const std::vector<SArgDef> single = {{nullptr, 1, KArgTypFile, nullptr, 0}, {"v", 2, 0, nullptr, 0}};
  const std::vector<SArgDef> noPositional = {{"v", 2, 0, nullptr, 0}};
  const std::vector<SArgDef> noGroups = {{nullptr, 1, KArgTypFile | KArgMultiple, nullptr, 0},
                                         {"=", 2, KArgSeparator | KArgKeyword | KArgMultiple, nullptr, 0},
                                         {"k", 3, KArgTypUlong | KArgSeparator, nullptr, 0}};
  struct Case {
    const std::vector<SArgDef>* table;
    // A std::string rather than a char pointer, because one case carries a NUL in the middle and
    // needs its full length of 3.
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {&single, "a b", "!unexpected argument \"b\""},
      {&single, "a /v", "a|-"},
      {&noPositional, "a", "!unknown parameter \"a\""},
      {&noPositional, "/v:", "!Unexpected value \"\" after \"/v\""},
      {&noGroups, "{a}", "{a|}"},  // no KArgTypSub entry: "{" is ordinary
      {&noGroups, "a=b", "a|-|b"},
      {&noGroups, "/k:1", "!unknown parameter \"/\""},  // a separator ends every word, "/k" too
      {&noGroups, "x=:y", "!Unexpected value \"y\" after \"=\""},
      {&noGroups, std::string("a\0b", 3), "a||b"},  // a NUL ends a value
      {&noGroups, std::string("\x01\x02 x", 4), "\x01|\x02|x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(*c.table, c.text), c.expected) << "text: " << c.text;
}

// Each result as its code and, where it has one, its value ("1=-", "3"), a group
// as its results in braces; or "!" and the message.
std::string Coded(const std::vector<SArgDef>& table, const std::string& text) {
  try {
    CTgArg parser(table.data(), static_cast<ULONG>(table.size()), text.data(), static_cast<ULONG>(text.size()));
    std::string out;
    // A lambda cannot name itself, so it receives itself as a parameter to descend into groups.
    // The explicit void return type is needed because the body calls itself before a type could be
    // deduced.
    const auto add = [&out](const CTgArg& p, auto& self) -> void {
      for (ULONG i = 0; i < p.GetCount(); ++i) {
        ULONG code = 0, type = 0;
        void* value = p.GetArg(i, &code, &type, nullptr);
        // No blank at the very start or right after an opening brace, which gives "4{2=-} 1=x".
        if (!out.empty() && out.back() != '{') out += ' ';
        out += std::to_string(code);
        if (ArgIsSub(type)) {
          out += '{';
          self(*static_cast<const CTgArg*>(value), self);
          out += '}';
        } else if ((type & KArgTypMask) != 0) {
          out += '=';
          out += static_cast<const char*>(value);
        }
      }
    };
    add(parser, add);
    return out;
  } catch (CString error) {
    return std::string("!") + error.Text();
  }
}

TEST(CTgArgGrammar, ALoneDashIsAValue) {
  // The codes tell apart results that would otherwise look alike: "a+-+b" gives value a (1),
  // separator (2), value - (1), separator (2), value b (1).
  const std::vector<SArgDef> table = {{nullptr, 1, KArgTypFile | KArgMultiple, nullptr, 0},
                                      {"+", 2, KArgSeparator | KArgKeyword | KArgMultiple, nullptr, 0},
                                      {"v", 3, 0, nullptr, 0},
                                      {"", 4, KArgTypSub | KArgMultiple, kGroup, 2}};
  // Without a positional entry the message names "-" itself, while "--" is reported as "/-",
  // because only the latter is taken for an option.
  const std::vector<SArgDef> noPositional = {{"v", 3, 0, nullptr, 0}};
  const struct {
    const std::vector<SArgDef>* table;
    const char* text;
    const char* expected;
  } cases[] = {
      {&table, "- -", "1=- 1=-"},
      {&table, "a -v -", "1=a 3 1=-"},
      {&table, "a+-+b", "1=a 2 1=- 2 1=b"},  // a separator ends a lone "-" and may follow it
      {&table, "{ - } x", "4{2=-} 1=x"},     // in a group it is the group's positional value
      {&table, "{-}", "4{2=-}"},
      {&table, "-x", "!unknown parameter \"/x\""},  // every other word with "-" is an option
      {&table, "-:a", "!unknown parameter \"/\""},
      {&table, "--", "!unknown parameter \"/-\""},
      {&noPositional, "-", "!unknown parameter \"-\""},  // no positional entry to take it
  };
  for (const auto& c : cases) EXPECT_EQ(Coded(*c.table, c.text), c.expected) << "text: " << c.text;
}

TEST(CTgArg, ResultsAndNestedParsers) {
  const SArgDef table[] = {{"n", 7, KArgTypUlong, nullptr, 0},
                           {nullptr, 8, KArgTypFile | KArgMultiple, nullptr, 0},
                           {"", 9, KArgTypSub | KArgMultiple, kGroup, 2}};
  const char text[] = "x {/n:5 y} /n:\"6\"";
  // Leaves out the terminating NUL, which would otherwise be parsed as part of the text.
  CTgArg parser(table, 3, text, sizeof text - 1);
  ASSERT_EQ(parser.GetCount(), 3u);
  ULONG code = 0, type = 0, index = 0;
  EXPECT_STREQ(static_cast<const char*>(parser.GetArg(0, &code, &type, &index)), "x");
  EXPECT_EQ(code, 8u);
  // KArgPositional is not in the table entry; the parser adds it to the reported type. The group
  // below is reported without it.
  EXPECT_EQ(type, KArgTypFile | KArgMultiple | KArgPositional);
  // The index is the position in the table, not in the results: x matched entry 1, the group entry
  // 2 and /n entry 0.
  EXPECT_EQ(index, 1u);

  const auto* group = static_cast<const CTgArg*>(parser.GetArg(1, &code, &type, &index));
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(type, KArgTypSub | KArgMultiple);
  EXPECT_EQ(index, 2u);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetCount(), 2u);
  EXPECT_STREQ(static_cast<const char*>(group->GetArg(0, &code, &type, &index)), "5");
  EXPECT_EQ(code, 1u);
  EXPECT_STREQ(static_cast<const char*>(group->GetArg(1, &code, &type, &index)), "y");
  EXPECT_EQ(type, KArgTypFile | KArgPositional);

  EXPECT_STREQ(static_cast<const char*>(parser.GetArg(2, &code, nullptr, &index)), "\"6\"");
  EXPECT_EQ(index, 0u);
  // The quotes stay in the value, so the conversion meets a quote before the digit and yields 0,
  // not 6.
  EXPECT_EQ(CTgArg::ToUlong(static_cast<const char*>(parser.GetArg(2, nullptr, nullptr, nullptr))), 0u);

  // Start from nonzero values, so that the zero below proves that all three outputs were written
  // for a number past the end.
  code = type = index = 5;
  EXPECT_EQ(parser.GetArg(3, &code, &type, &index), nullptr);
  EXPECT_EQ(code | type | index, 0u);
}

TEST(CTgArg, EmptyTextAndProcessCommandLine) {
  const SArgDef table[] = {{nullptr, 1, KArgTypFile, nullptr, 0}};
  CTgArg empty(table, 1, "", 0);
  EXPECT_EQ(empty.GetCount(), 0u);
  CTgArg noTable(nullptr, 0, "", 0);
  EXPECT_EQ(noTable.GetCount(), 0u);

  // Without a text the process command line is parsed.
  const char* argv[] = {"prog", "a b"};
  PlatformSetCommandLine(2, argv);
  CTgArg process(table, 1, nullptr, 10);
  const char* self[] = {"test"};
  // The command line is shared by the whole process, so it is replaced before the assertion that
  // could leave the test early. The results must also survive this change.
  PlatformSetCommandLine(1, self);
  ASSERT_EQ(process.GetCount(), 1u);
  // The program name is not among the results, and an argument containing a blank comes back in
  // quotes.
  EXPECT_STREQ(static_cast<const char*>(process.GetArg(0, nullptr, nullptr, nullptr)), "\"a b\"");
}

// A failure after groups were parsed frees them (the sanitizer build reports leaks).
TEST(CTgArg, FailureAfterGroupsReleasesThem) {
  // The switch lacks KArgMultiple, so the second /v fails after two groups have been parsed. A
  // constructor that throws does not get its object's destructor run, so it has to release those
  // groups itself.
  const SArgDef table[] = {{nullptr, 1, KArgTypSub | KArgMultiple, kGroup, 2}, {"v", 2, 0, nullptr, 0}};
  const std::string text = "{a} {b /n:1} /v /v";
  try {
    CTgArg parser(table, 2, text.data(), static_cast<ULONG>(text.size()));
    ADD_FAILURE() << "no error";
  } catch (CString error) {
    EXPECT_STREQ(error.Text(), "argument \"/v\" already defined");
  }
  const SArgDef once[] = {{nullptr, 1, KArgTypSub, kGroup, 2}};
  try {
    CTgArg parser(once, 1, "{a /n:1}{ b }", 13);
    ADD_FAILURE() << "no error";
  } catch (CString error) {
    // The rejected group is quoted from its opening brace up to, but not including, the closing
    // one, with its blanks kept.
    EXPECT_STREQ(error.Text(), "argument \"{ b \" already defined");
  }
}

}  // namespace

// Command lines against the tool's two argument tables: each row is a line and the
// results it must give, or the exact message it must be refused with.
#include "app/ArgTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/arg/CTgArg.h"
#include "platform/process.h"

namespace {

// One result per "; ": "#index code/type [value]" for a value, "#index code/type"
// for a switch, "#index code/type {results}" for a group.
std::string Describe(const CTgArg& parser) {
  std::string out;
  for (ULONG i = 0; i < parser.GetCount(); ++i) {
    // Reset for each result, so a field that GetArg left unwritten would show as 0 and not as the
    // value of the result before it.
    ULONG code = 0, type = 0, index = 0;
    void* value = parser.GetArg(i, &code, &type, &index);
    // Large enough: the longest head, "#4294967295 ffffffff/ffffffff", has 29 characters plus the
    // terminator.
    char head[64];
    // ULONG is 32 bits wide, while %lu and %lx take an unsigned long, hence the casts. The index
    // prints in decimal, code and type in hexadecimal without "0x": entry 27 with code 0x1000
    // starts "#27 1000/".
    std::snprintf(head, sizeof head, "#%lu %lx/%lx", static_cast<unsigned long>(index),
                  static_cast<unsigned long>(code), static_cast<unsigned long>(type));
    if (!out.empty()) out += " ; ";
    out += head;
    // Only the bits under KArgTypMask tell whether a value belongs to the result, so "+" with type
    // 0x58000000 prints like a plain switch. A switch that still carries a pointer gets a text
    // that no row expects, which makes the row fail.
    if ((type & KArgTypMask) == 0) {
      if (value != nullptr) out += " <unexpected value>";
    } else if (ArgIsSub(type)) {
      // The value of a group is a parser of its own, so the same function prints it. Indexes
      // inside the braces count in the group's table: a file name is #13 there and #27 outside. An
      // empty group gives "{}".
      out += " {" + Describe(*static_cast<const CTgArg*>(value)) + "}";
    } else {
      // The value is printed exactly as the parser holds it, with its quotes and leading blanks,
      // so the brackets show where it starts and ends. "/ss:" yields empty text, printed as "[]".
      out += " [" + std::string(static_cast<const char*>(value)) + "]";
    }
  }
  return out;
}

// The results, or "!" and the thrown message.
std::string Parse(const std::string& line) {
  try {
    // The text is passed with its length. Both the string and the parser live until Describe has
    // copied the results into a string of its own.
    CTgArg parser(kMainArgs, kMainArgCount, line.data(), static_cast<ULONG>(line.size()));
    return Describe(parser);
  } catch (CString error) {
    // Results start with "#", so the "!" keeps a refusal from being taken for a result. A null
    // text becomes a bare "!", because std::string cannot be built from a null pointer.
    return std::string("!") + (error.Text() != nullptr ? error.Text() : "");
  }
}

struct Row {
  const char* line;
  const char* expected;
};

// Shorthands of the results that occur most.
#define FILE_ "#27 1000/60000006 "
// No trailing blank here, unlike the other shorthands: "+" has no value, so no "[" or "{" follows.
#define PLUS_ "#26 4000/58000000"
#define SS_ "#0 82000011/1 "
#define GROUP_ "#28 2000/40000008 "
// The file name of the group's table, not the main one: index, code and type all differ from
// FILE_, so a row also shows which table matched the word.
#define GFILE_ "#13 2000/20000006 "

// Results are expected in the order of the line, not of the table: "/BUFFER:4096 /pr:2.5 /sb:4"
// gives #22, #23, #2. Messages show an option with "/" even if it was typed with "-", but in the
// typed case, so "-Ss" is reported as "/Ss". Separators can become words themselves: in "/ss:1\t2"
// the tab ends the value "1", is then a positional word of its own, and "2" is a third result.
const Row kRows[] = {
    // Empty lines and the typical run.
    {"", ""},
    {"    ", ""},
    {"in out /ss:1000 /ct:2 /fo:0.5",
     FILE_ "[in] ; " FILE_ "[out] ; " SS_ "[1000] ; #9 92000033/7 [2] ; #13 5000/7 [0.5]"},
    // Case and prefix of option names.
    {"/ss:100", SS_ "[100]"},
    {"-SS:100", SS_ "[100]"},
    {"/Ss:100", SS_ "[100]"},
    {"-x", "!unknown parameter \"/x\""},
    {"-Ss", "!missing argument after \"/Ss\""},
    {"/s:1", "!unknown parameter \"/s\""},
    {"/ssx:1", "!unknown parameter \"/ssx\""},
    {"/ExcSignal", "!unknown parameter \"/ExcSignal\""},
    {"/ss:0/ExcSignal", SS_ "[0/ExcSignal]"},
    {"/:x", "!unknown parameter \"/\""},
    {"/+", "!unknown parameter \"/\""},
    {"/v{a}", "!unknown parameter \"/v{a}\""},
    // Values.
    {"/ss 100", "!missing argument after \"/ss\""},
    {"/ss", "!missing argument after \"/ss\""},
    {"/ss: 100", SS_ "[ 100]"},
    {"/ss: /es:5", SS_ "[ /es:5]"},
    {"/ss:", SS_ "[]"},
    {"/ss:   ", SS_ "[   ]"},
    {"/ss:\"1 2:3\" x", SS_ "[\"1 2:3\"] ; " FILE_ "[x]"},
    {"/ss:\"5}\"", SS_ "[\"5}\"]"},
    {"/ss:\"abc", "!missing '\"'"},
    {"/ss:1\t2", SS_ "[1] ; " FILE_ "[\t] ; " FILE_ "[2]"},
    {"/ss:{x}", SS_ "[{x] ; " FILE_ "[}]"},
    {"/ss:+", SS_ "[+]"},
    {"/st:1:30 /et:1:02:03.5 /tc:.5", "#1 92000013/7 [1:30] ; #4 92000023/7 [1:02:03.5] ; #8 92000033/7 [.5]"},
    // Positional words.
    {"c:\\x.wav", FILE_ "[c:\\x.wav]"},
    {"a:b", FILE_ "[a:b]"},
    {":", FILE_ "[:]"},
    {"}abc", FILE_ "[}] ; " FILE_ "[abc]"},
    {"\"my file.wav\" out", FILE_ "[\"my file.wav\"] ; " FILE_ "[out]"},
    {"\"unclosed", "!missing '\"'"},
    {"\x84x.wav \xE1", FILE_ "[\x84x.wav] ; " FILE_ "[\xE1]"},
    // The "+" keyword, also a separator.
    {"a.wav+b.wav", FILE_ "[a.wav] ; " PLUS_ " ; " FILE_ "[b.wav]"},
    {"/ss:10+b.wav", SS_ "[10] ; " PLUS_ " ; " FILE_ "[b.wav]"},
    {"a.wav + b.wav", FILE_ "[a.wav] ; " PLUS_ " ; " FILE_ "[b.wav]"},
    {"++", PLUS_ " ; " PLUS_},
    {"+:x", "!Unexpected value \"x\" after \"+\""},
    // Switches.
    {"/v:1", "!Unexpected value \"1\" after \"/v\""},
    {"/v:1 2", "!Unexpected value \"1\" after \"/v\""},
    {"/v:", "!Unexpected value \"\" after \"/v\""},
    {"/V /O /A /ASYNC /NOWC /WTHROUGH /NORC /fi:1",
     "#16 1000002/0 ; #17 1000003/0 ; #18 1000009/0 ; #19 1000004/0 ; #20 1000005/0 ; #21 1000006/0 ; "
     "#15 2000001/0 ; #14 6000/7 [1]"},
    {"/BUFFER:4096 /pr:2.5 /sb:4 /eb:8 /es:9 /bc:3",
     "#22 81000007/1 [4096] ; #23 a1000008/1 [2.5] ; #2 82000012/1 [4] ; #5 82000022/1 [8] ; #3 82000021/1 [9] ; "
     "#11 82000032/1 [3]"},
    {"/? -h", "#24 3000/0 ; #25 3000/0"},
    // Repeats and aliases: occurrence is counted per entry, not per code.
    {"/v /v", "!argument \"/v\" already defined"},
    {"/ss:1 /ss:2", "!argument \"/ss\" already defined"},
    {"/sc:10 /cs:20", "#6 82000031/1 [10] ; #7 82000031/1 [20]"},
    {"/sc:1 -SC:2", "!argument \"/SC\" already defined"},
    {"/tc:1 /ct:2 /d:3", "#8 92000033/7 [1] ; #9 92000033/7 [2] ; #10 92000033/7 [3]"},
    {"/? -h /H", "!argument \"/H\" already defined"},
    {"/cb:1 /bc:2 /CB:3", "!argument \"/CB\" already defined"},
    // Groups.
    {"{a /ss:10}", GROUP_ "{" GFILE_ "[a] ; " SS_ "[10]}"},
    {"{ \"/data/a.wav\" /ss:10 }", GROUP_ "{" GFILE_ "[\"/data/a.wav\"] ; " SS_ "[10]}"},
    {"{ /data/a.wav /ss:10 }", "!unknown parameter \"/data/a.wav\""},  // unquoted: an option name
    {"{}", GROUP_ "{}"},
    {"{ }", GROUP_ "{}"},
    {"{a}{b}", GROUP_ "{" GFILE_ "[a]} ; " GROUP_ "{" GFILE_ "[b]}"},
    {"{a}/ss:5", GROUP_ "{" GFILE_ "[a]} ; " SS_ "[5]"},
    {"{a /ss:1} /ss:2", GROUP_ "{" GFILE_ "[a] ; " SS_ "[1]} ; " SS_ "[2]"},
    {"{ x.wav -ST:1:30 -sb:2 -es:3 -et:4.5 -eb:5 -tc:6 -bc:7 -cb:8 }",
     GROUP_ "{" GFILE_ "[x.wav] ; #1 92000013/7 [1:30] ; #2 82000012/1 [2] ; #3 82000021/1 [3] ; "
            "#4 92000023/7 [4.5] ; #5 82000022/1 [5] ; #8 92000033/7 [6] ; #11 82000032/1 [7] ; #12 82000032/1 [8]}"},
    {"/CB:9 x", "#12 82000032/1 [9] ; " FILE_ "[x]"},
    {"{a /sc:1 /cs:2 /ct:3 /d:4}",
     GROUP_ "{" GFILE_ "[a] ; #6 82000031/1 [1] ; #7 82000031/1 [2] ; #9 92000033/7 [3] ; #10 92000033/7 [4]}"},
    {"x {a+b}", FILE_ "[x] ; " GROUP_ "{" GFILE_ "[a+b]}"},
    {"{a", "!missing '}'"},
    {"x { a /ss:1", "!missing '}'"},
    {"{a b}", "!unexpected argument \"b\""},
    {"{/fo:1}", "!unknown parameter \"/fo\""},
    {"{a /ss:1 /ss:2}", "!argument \"/ss\" already defined"},
    {"{a /v}", "!unknown parameter \"/v\""},
    {"{a /ss}", "!missing argument after \"/ss\""},
    {"{\"a}b\"}", "!missing '\"'"},
    {"{a}}", GROUP_ "{" GFILE_ "[a]} ; " FILE_ "[}]"},
    {"{a} x\"", GROUP_ "{" GFILE_ "[a]} ; " FILE_ "[x\"]"},  // a quote only opens a value at its start
};

TEST(KlipsterArgTables, CommandLines) {
  // Each row gets a new parser, so no occurrence count carries over to the next. EXPECT_EQ lets
  // the loop go on after a mismatch, and the streamed line tells which row failed.
  for (const Row& row : kRows) EXPECT_EQ(Parse(row.line), row.expected) << "line: " << row.line;
}

TEST(KlipsterArgTables, UnknownWordIsShownUpTo255Characters) {
  // 300 characters with the slash, so the message must stop after the slash and 254 of the 299
  // letters.
  const std::string word = "/" + std::string(299, 'q');
  EXPECT_EQ(Parse(word + " /ss:1"), "!unknown parameter \"" + word.substr(0, 255) + "\"");
  // The same limit holds inside a group. The closing brace comes after the word's 300 characters
  // and so cannot show up in the message.
  EXPECT_EQ(Parse("{" + word + "}"), "!unknown parameter \"" + word.substr(0, 255) + "\"");
}

// Entry by entry: name, code and type word of both tables; the group table repeats
// the thirteen range options and ends with its own file name.
TEST(KlipsterArgTables, TablesAreTheToolsVocabulary) {
  struct Entry {
    const char* name;
    ULONG code;
    ULONG type;
  };
  // The order matters, since an entry's position is the index reported with each result. The bound
  // ties the list to the real table: an entry too many here does not compile, and one too few
  // leaves a null name with code and type 0, which then fails to match the real entry.
  constexpr Entry kMain[kMainArgCount] = {
      {"SS", 0x82000011, 1},
      {"ST", 0x92000013, 7},
      {"SB", 0x82000012, 1},
      {"ES", 0x82000021, 1},
      {"ET", 0x92000023, 7},
      {"EB", 0x82000022, 1},
      {"SC", 0x82000031, 1},
      {"CS", 0x82000031, 1},
      {"TC", 0x92000033, 7},
      {"CT", 0x92000033, 7},
      {"d", 0x92000033, 7},
      {"BC", 0x82000032, 1},
      {"CB", 0x82000032, 1},
      {"fo", 0x5000, 7},
      {"fi", 0x6000, 7},
      {"NORC", 0x2000001, 0},
      {"V", 0x1000002, 0},
      {"O", 0x1000003, 0},
      {"A", 0x1000009, 0},
      {"ASYNC", 0x1000004, 0},
      {"NOWC", 0x1000005, 0},
      {"WTHROUGH", 0x1000006, 0},
      {"BUFFER", 0x81000007, 1},
      {"PR", 0xA1000008, 1},
      {"?", 0x3000, 0},
      {"h", 0x3000, 0},
      {"+", 0x4000, 0x58000000},
      {nullptr, 0x1000, 0x40000006},
      {nullptr, 0x2000, 0x40000008},
      {"META", 0x0100000A, 0},
      {"CUTS", 0x4100000B, 6},
      {"SPLIT", 0x9100000C, 7},
      {"QUIET", 0x0100000D, 0},
      {"REPORT", 0x4100000E, 6},
  };
  for (ULONG i = 0; i < kMainArgCount; ++i) {
    const SArgDef& entry = kMainArgs[i];
    if (kMain[i].name == nullptr) {
      EXPECT_EQ(entry.name, nullptr) << i;
    } else {
      // Compares the text and not the addresses, with case: "d" and "fo" must be lower case in the
      // table although option names are matched without regard to case.
      EXPECT_STREQ(entry.name, kMain[i].name) << i;
    }
    EXPECT_EQ(entry.code, kMain[i].code) << i;
    EXPECT_EQ(entry.type, kMain[i].type) << i;
    // Entry 28 is the group. It alone points to a second table, and the pointer must be that very
    // table, not an equal copy.
    EXPECT_EQ(entry.subTable, i == 28 ? kGroupArgs : nullptr) << i;
    EXPECT_EQ(entry.subCount, i == 28 ? kGroupArgCount : 0u) << i;
  }
  for (ULONG i = 0; i < kGroupArgCount; ++i) {
    const SArgDef& entry = kGroupArgs[i];
    // Indexes 0 to 12 (SS to CB) must equal the main table at the same position; what follows must
    // be the file name. "fo" is main entry 13 and thus not part of a group, which is why "{/fo:1}"
    // is refused. The conditional yields a temporary, kept alive by the const reference.
    const Entry& want = i < 13 ? kMain[i] : Entry{nullptr, 0x2000, KArgTypFile};
    if (want.name == nullptr) {
      EXPECT_EQ(entry.name, nullptr) << i;
    } else {
      EXPECT_STREQ(entry.name, want.name) << i;
    }
    EXPECT_EQ(entry.code, want.code) << i;
    EXPECT_EQ(entry.type, want.type) << i;
    // No entry in a group opens a table of its own, so groups do not nest.
    EXPECT_EQ(entry.subTable, nullptr) << i;
    EXPECT_EQ(entry.subCount, 0u) << i;
  }
}

// The process's arguments are joined with blanks; arguments with blanks or control
// characters, empty ones and absolute paths are quoted, options are not.
struct JoinRow {
  // Starts with the program name, which must not appear in the joined text.
  std::vector<const char*> argv;
  const char* joined;
  const char* expected;
};

// The quotes around absolute paths matter for the second step: without them the parser would read
// "/a.wav" as an option name. They stay part of the value, so the expected results contain them.
// Braces given as separate arguments are joined unquoted and therefore still open and close a
// group.
const JoinRow kJoinRows[] = {
    {{"klipster", "in", "out", "/ss:1000"}, "in out /ss:1000", FILE_ "[in] ; " FILE_ "[out] ; " SS_ "[1000]"},
    {{"klipster", "/home/u/a.wav", "/tmp/b.wav", "/ss:0.5"},
     "\"/home/u/a.wav\" \"/tmp/b.wav\" /ss:0.5",
     FILE_ "[\"/home/u/a.wav\"] ; " FILE_ "[\"/tmp/b.wav\"] ; " SS_ "[0.5]"},
    {{"klipster", "/a.wav"}, "\"/a.wav\"", FILE_ "[\"/a.wav\"]"},
    {{"klipster", "my file.wav", "out dir/b.wav"},
     "\"my file.wav\" \"out dir/b.wav\"",
     FILE_ "[\"my file.wav\"] ; " FILE_ "[\"out dir/b.wav\"]"},
    {{"klipster", "a\tb.wav"}, "\"a\tb.wav\"", FILE_ "[\"a\tb.wav\"]"},
    {{"klipster", ""}, "\"\"", FILE_ "[\"\"]"},
    {{"klipster", "/ct:1:30.5", "/fo:0.25", "-ET:2.5"},
     "/ct:1:30.5 /fo:0.25 -ET:2.5",
     "#9 92000033/7 [1:30.5] ; #13 5000/7 [0.25] ; #4 92000023/7 [2.5]"},
    {{"klipster", "./rel.wav", "a.b.c"}, "./rel.wav a.b.c", FILE_ "[./rel.wav] ; " FILE_ "[a.b.c]"},
    {{"klipster", "{", "/data/a b.wav", "/ss:10", "}", "/o"},
     "{ \"/data/a b.wav\" /ss:10 } /o",
     GROUP_ "{" GFILE_ "[\"/data/a b.wav\"] ; " SS_ "[10]} ; #17 1000003/0"},
    {{"klipster", "a.wav+b.wav", "c"}, "a.wav+b.wav c", FILE_ "[a.wav] ; " PLUS_ " ; " FILE_ "[b.wav] ; " FILE_ "[c]"},
    {{"klipster", "/ss:0/ExcDump"}, "/ss:0/ExcDump", SS_ "[0/ExcDump]"},
};

TEST(KlipsterArgTables, JoinedLinuxArguments) {
  for (const JoinRow& row : kJoinRows) {
    const int argc = static_cast<int>(row.argv.size());
    // The first call has no buffer and only measures. The length leaves out the terminator: "in
    // out /ss:1000" gives 15, and the buffer then has 16 characters.
    const ULONG length = PlatformJoinArguments(argc, row.argv.data(), nullptr, 0);
    std::string joined(length + 1, '\0');
    PlatformJoinArguments(argc, row.argv.data(), joined.data(), length + 1);
    // Drops the terminator's place; otherwise the string would be one character longer than
    // row.joined and never compare equal.
    joined.resize(length);
    EXPECT_EQ(joined, row.joined);
    EXPECT_EQ(Parse(joined), row.expected) << "joined: " << joined;
  }
}

// The constructor without text reads the process command line.
std::string ParseProcess(std::vector<const char*> argv) {
  // Must come before the parser is made, because the constructor without text takes what is set at
  // that moment.
  PlatformSetCommandLine(static_cast<int>(argv.size()), argv.data());
  std::string result;
  try {
    CTgArg parser(kMainArgs, kMainArgCount);
    result = Describe(parser);
  } catch (CString error) {
    result = std::string("!") + error.Text();
  }
  // Reached after a result as well as after a refusal, and leaves a command line with a program
  // name only, so that the arguments of this call do not reach a later test.
  const char* self[] = {"test"};
  PlatformSetCommandLine(1, self);
  return result;
}

TEST(KlipsterArgTables, ProcessCommandLine) {
  EXPECT_EQ(ParseProcess({"klipster"}), "");
  EXPECT_EQ(ParseProcess({"klipster", "in", "/tmp/o.wav", "/ct:2"}),
            FILE_ "[in] ; " FILE_ "[\"/tmp/o.wav\"] ; #9 92000033/7 [2]");
  // The refusal is thrown while the parser is made, since the command line is set outside the try
  // block. Text given directly is treated differently: there a quote in the middle of a word is
  // accepted, as in "{a} x\"".
  EXPECT_EQ(ParseProcess({"klipster", "in", "a\"b"}), "!argument a\"b contains a double quote");
  EXPECT_EQ(ParseProcess({"klipster", "/ss:1", "/ss:2"}), "!argument \"/ss\" already defined");
}

}  // namespace

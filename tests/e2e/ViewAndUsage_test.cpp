// End-to-end: the view listing, the usage screens fed from a pipe, --help and
// --version.
#include "support/Klipster.h"

using namespace ktest;

namespace {

const std::string kFirstScreen =
    "klipster\n"
    "Version 1.10\n"
    "copies wave file starting from an indicated place in an indicated length\n"
    "Syntax:\n"
    "Sourcefile Targetfile [Options]\n"
    "view options? (y/n)\n";
const std::string kSecondScreen =
    "Source file options:\n"
    "/ss:n     start sample\n"
    "/es:n     end sample\n"
    "/cs:n     count of samples\n"
    "   instead of samples can also specified time\n"
    "/st:n     start time in seconds\n"
    "/et:n     end time in seconds\n"
    "/ct:n     length in seconds or\n"
    "/d:n      duration in seconds\n"
    "   or bytes\n"
    "/sb:n     startbyte\n"
    "/eb:n     endbyte\n"
    "/cb:n     count of bytes\n"
    "\nmore options? (y/n)\n";
const std::string kThirdScreen =
    "target options:\n"
    "fo:t      fade out, t is time in seconds\n"
    "fi:t      fade in, t is time in seconds\n"
    "/o        enable overwrite\n"
    "/a        append data\n"
    "misc another options:\n"
    "/v        View only, another flags are ignored\n"
    "/pr:c.d   priority\n"
    "    c = class 0-4 (0->no change, 2 is default)\n"
    "    d = delta 0 - 31\n"
    "/Buffer:n Buffer size in Byte, default is 409600\n"
    "/Async    ansynchron read and write (2 threads), default is synchron\n"
    "/NoRc     No read cache\n"
    "/NoWc     No write cache\n"
    "/WThrough No cache, see readme\n"
    "For copying multible source files see readme.\n";
// The further screen follows the three: the forms they leave out.
const std::string kFurtherStart = "\nfurther forms:\n";

// The further screen as it follows the three screens in out, or "".
std::string FurtherScreen(const std::string& out, const std::string& screens) {
  return out.starts_with(screens + kFurtherStart) ? out.substr(screens.size()) : "";
}

TEST(View, ListsEveryFileAndGoesOnAfterOneThatCannotBeOpened) {
  TempDir dir;
  Format mono8{1, 1, 8000, 8};
  WriteFile(dir / "one.wav", Canonical(Format{}, Pattern(44100 * 4 * 2 + 4)));
  WriteFile(dir / "three.wav", Canonical(mono8, Pattern(12000)));
  const RunResult r = dir.Run({"one", "two", "three", "/v", "/ss:5"});
  EXPECT_EQ(r.out,
            "file:       one.wav\n"
            "file size   352804 byte\n"
            "samples     88201\n"
            "duration    2.000 seconds  00:00:02.000\n"
            "channels    stereo\n"
            "bits/sample 16\n"
            "samples/sec 44100\n"
            "\n"
            "file:       two.wav\n"
            "can not open file two.wav, rc = 110 (No such file or directory)\n"
            "\n"
            "file:       three.wav\n"
            "file size   12000 byte\n"
            "samples     12000\n"
            "duration    1.500 seconds  00:00:01.500\n"
            "channels    mono\n"
            "bits/sample 8\n"
            "samples/sec 8000\n"
            "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.Run({"/V", "one"}).status, 0);
}

struct UsageCase {
  const char* name;
  std::string input;  // bytes on standard input ("" = end of input at once)
  std::string screens;
};
// A case prints as its name, which also names it.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ScreensFollowTheAnswers) {
  TempDir dir;
  const RunResult r = dir.Run({"/?"}, GetParam().input);
  const std::string& screens = GetParam().screens;
  // After the last prompt was answered yes the further screen follows.
  if (screens.ends_with(kThirdScreen))
    EXPECT_NE(FurtherScreen(r.out, screens), "") << r.out;
  else
    EXPECT_EQ(r.out, screens);
  EXPECT_EQ(r.status, 0);
}

// Every form the three screens leave out, each with an example, and where the
// README is.
TEST(UsageFurther, NamesTheFormsTheScreensLeaveOut) {
  TempDir dir;
  const std::string out = dir.Run({"--help"}).out;
  ASSERT_NE(out.find(kFurtherStart), std::string::npos) << out;
  const std::string further = out.substr(out.find(kFurtherStart));
  for (const char* form :
       {"\na + b out ", "\n{ a /cs:100 } { b } out ", "/st:1:30 /st:0:01:30.25\n", "\n/Meta ", "\n/Cuts:FILE ",
        "\n/Split:T ", "\n- ", "\n/Report:FILE ", "\n--help ", "\n--version ", "\nREADME: "})
    EXPECT_NE(further.find(form), std::string::npos) << form;
}

INSTANTIATE_TEST_SUITE_P(
    E2E, Usage,
    ::testing::Values(UsageCase{"EndOfInput", "", kFirstScreen}, UsageCase{"No", "n", kFirstScreen},
                      UsageCase{"OtherKeysThenNo", "xq\nN", kFirstScreen},
                      UsageCase{"Yes", "y", kFirstScreen + kSecondScreen},
                      UsageCase{"JaThenNo", "j n", kFirstScreen + kSecondScreen},
                      UsageCase{"YesYes", "Yy", kFirstScreen + kSecondScreen + kThirdScreen},
                      UsageCase{"OtherKeysJaAndYes", "a\rJ\x03Y", kFirstScreen + kSecondScreen + kThirdScreen}),
    ::testing::PrintToStringParamName());

TEST(UsageLine, HelpNeedsNoFilesButTheLineIsStillChecked) {
  TempDir dir;
  EXPECT_EQ(dir.Run({"-h", "missing", "/ss:5"}, "n").out, kFirstScreen);
  EXPECT_EQ(dir.Run({"/H"}, "n").out, kFirstScreen);
  const RunResult r = dir.Run({"/?", "a", "b", "c"}, "yy");
  EXPECT_EQ(r.out, "target file already specified\nklipster --help shows the usage\n");
  EXPECT_EQ(r.status, 1);
}

// The three screens as --help prints them: without their prompts, an empty line
// between them.
std::string WithoutPrompt(const std::string& screen, const std::string& prompt) {
  return screen.ends_with(prompt) ? screen.substr(0, screen.size() - prompt.size()) : "(no prompt) " + screen;
}
const std::string kHelp = WithoutPrompt(kFirstScreen, "view options? (y/n)\n") + "\n" +
                          WithoutPrompt(kSecondScreen, "\nmore options? (y/n)\n") + "\n" + kThirdScreen;

TEST(LongOptions, HelpAndVersionWhereverTheyStand) {
  TempDir dir;
  WriteFile(dir / "a.wav", Canonical(Format{}, Pattern(40)));
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, kHelp},
      {{"a", "t", "/nosuch", "--help"}, kHelp},
      {{"{", "--help", "}"}, kHelp},
      {{"--version"}, "klipster 1.10\n"},
      {{"a", "b", "c", "--version", "/ss:x"}, "klipster 1.10\n"},
      {{"--version", "--help"}, "klipster 1.10\n"},
      {{"/?", "--help"}, kHelp},
  };
  for (const auto& [args, out] : cases) {
    SCOPED_TRACE(args.front() + " ... " + args.back());
    const RunResult r = dir.Run(args, "n");  // an answer that the prompts would take
    if (out == kHelp)
      EXPECT_NE(FurtherScreen(r.out, kHelp), "") << r.out;
    else
      EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_FALSE(fs::exists(dir / "t.wav"));
  // Only the whole words count: a name that holds them is a name.
  EXPECT_EQ(dir.Run({"a", "x --help"}).out.substr(0, 20), "copying file a.wav a");
}

// The other spellings of --help users type, in any case, and --version in any
// case; -V stays view mode, which without a file is refused.
TEST(LongOptions, OtherSpellingsAndCases) {
  TempDir dir;
  const std::string help = dir.Run({"--help"}).out;
  for (const char* word : {"--Help", "-help", "-HELP", "/help", "/Help", "--HELP"}) {
    const RunResult r = dir.Run({word});
    EXPECT_EQ(r.out, help) << word;
    EXPECT_EQ(r.status, 0) << word;
  }
  EXPECT_EQ(dir.Run({"--VERSION"}).out, "klipster 1.10\n");
  for (const char* view : {"-v", "-V", "/v"}) {
    const RunResult r = dir.Run({view});
    EXPECT_EQ(r.out, "no file to view\nklipster --help shows the usage\n") << view;
    EXPECT_EQ(r.status, 1) << view;
  }
  EXPECT_EQ(dir.Run({"--helpme"}).out, "unknown parameter \"/-helpme\"\nklipster --help shows the usage\n");
}

// The version of --version is the one the usage screen and the manual page show.
TEST(LongOptions, OneVersionEverywhere) {
  TempDir dir;
  const std::string version = dir.Run({"--version"}).out;
  ASSERT_EQ(version.rfind("klipster ", 0), 0u) << version;
  const std::string number = version.substr(9, version.size() - 10);
  EXPECT_NE(dir.Run({"/?"}).out.find("\nVersion " + number + "\n"), std::string::npos);
  const std::string manual = ReadText(fs::path(KLIPSTER_SOURCE_DIR) / "klipster.1");
  EXPECT_NE(manual.find("\"klipster " + number + "\""), std::string::npos);
}

}  // namespace

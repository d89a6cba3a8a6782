// End-to-end: how file names are read on Linux (the ".wav" rule after the last
// "/", names that name no file, long targets, the same file through a link),
// the time conversion's own messages, and the time texts of the view and copy
// lines.
#include "support/Klipster.h"

using namespace ktest;

namespace {

struct LineCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;  // the whole standard output ("" when only the target is checked)
  int status;
  std::string target;  // a file the run leaves with the source's data ("" for none)
};
// A case prints as its name, which also names it.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// The line that follows a refusal of the command line.
const std::string kHelpLine = "klipster --help shows the usage\n";

class NamesAndMessages : public ::testing::TestWithParam<LineCase> {
protected:
  void SetUp() override {
    fs::create_directories(dir / "takes.d");
    fs::create_directories(dir / "out");
    WriteFile(dir / "a.wav", Canonical(Format{}, data));
    WriteFile(dir / "take1.wav", Canonical(Format{}, data));
    WriteFile(dir / "takes.d" / "take1.wav", Canonical(Format{}, data));
    fs::create_hard_link(dir / "a.wav", dir / "b.wav");
    fs::create_directories(dir / kDeep);
  }
  TempDir dir;
  const Bytes data = Pattern(400);

public:
  // Folders whose names together exceed 255 characters.
  static inline const std::string kDeep = std::string(130, 'd') + "/" + std::string(130, 'e') + "/" + "f";
};

TEST_P(NamesAndMessages, AreReadAsOnLinux) {
  const LineCase& c = GetParam();
  const RunResult r = dir.Run(c.args);
  if (!c.out.empty()) {
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(r.status, c.status) << r.out;
  if (!c.target.empty()) {
    EXPECT_EQ(ReadFile(dir / c.target), Canonical(Format{}, data));
  }
  // Nothing was written where no file was named.
  EXPECT_FALSE(fs::exists(dir / "out" / ".wav"));
  EXPECT_FALSE(fs::exists(dir / ".wav"));
  EXPECT_EQ(ReadFile(dir / "a.wav"), Canonical(Format{}, data));
}

INSTANTIATE_TEST_SUITE_P(
    E2E, NamesAndMessages,
    ::testing::Values(
        // ".wav" is added when the file's own name holds no dot.
        LineCase{"DotInFolderOnly", {"takes.d/take1", "t"}, "", 0, "t.wav"},
        LineCase{"TargetInDottedFolder", {"./take1", "takes.d/t"}, "", 0, "takes.d/t.wav"},
        LineCase{"DotInFolderInBraces", {"{", "takes.d/take1", "}", "./u"}, "", 0, "u.wav"},
        // A name that ends in "/" names no file.
        LineCase{"TargetEndsInSlash", {"a.wav", "out/", "/o"}, "no file name in out/\n" + kHelpLine, 1, ""},
        LineCase{"SourceEndsInSlash", {"out/", "t"}, "no file name in out/\n" + kHelpLine, 1, ""},
        LineCase{"BracedSourceEndsInSlash", {"{", "out/", "}", "t"}, "no file name in out/\n" + kHelpLine, 1, ""},
        LineCase{"EmptyTarget", {"a", ""}, "no file name in \"\"\n" + kHelpLine, 1, ""},
        // A target longer than 255 characters that holds a dot is used as typed.
        LineCase{
            "LongTargetWithDot", {"a", NamesAndMessages::kDeep + "/t.wav"}, "", 0, NamesAndMessages::kDeep + "/t.wav"},
        LineCase{"LongTargetWithoutDot",
                 {"a", NamesAndMessages::kDeep + "/t"},
                 "file name too long: " + NamesAndMessages::kDeep + "/t\n" + kHelpLine,
                 1,
                 ""},
        LineCase{"LongSource",
                 {NamesAndMessages::kDeep + "/a.wav", "t"},
                 "file name too long: " + NamesAndMessages::kDeep + "/a.wav\n" + kHelpLine,
                 1,
                 ""},
        // The same file through a link names the source; the name comparison the target.
        LineCase{"TargetLinkedToSource", {"a.wav", "b.wav", "/o"}, "source file a.wav = target file\n", 1, ""},
        LineCase{"SecondSourceIsTarget", {"take1", "+", "a", "b", "/a"}, "source file a.wav = target file\n", 1, ""},
        // The time conversion's own messages; "invalid time" for what it reads in part.
        LineCase{"LetterInFraction", {"a", "t", "/ct:5.x"}, "Error in 5.x\n" + kHelpLine, 1, ""},
        LineCase{"TrailingDot", {"a", "t", "/st:1:30."}, "Error in 1:30.\n" + kHelpLine, 1, ""},
        LineCase{"DoubleColon", {"a", "t", "/st:1::2"}, "too many ':' in 1::2\n" + kHelpLine, 1, ""},
        LineCase{"TrailingColon", {"a", "t", "/st:1:"}, "too many ':' in 1:\n" + kHelpLine, 1, ""},
        LineCase{"LeadingColon", {"a", "t", "/fi::5"}, "too many ':' in :5\n" + kHelpLine, 1, ""},
        LineCase{"DoubleColonInBraces", {"{", "a", "/et:1::2", "}", "t"}, "too many ':' in 1::2\n" + kHelpLine, 1, ""},
        LineCase{"TimeWithLetters", {"a", "t", "/st:12abc"}, "invalid time \"12abc\"\n" + kHelpLine, 1, ""},
        LineCase{"NegativeMinutes", {"a", "t", "/fo:-0:30"}, "invalid time \"-0:30\"\n" + kHelpLine, 1, ""}),
    ::testing::PrintToStringParamName());

TEST(TimeTexts, AreTheExactTimesInTheViewAndCopyLines) {
  TempDir dir;
  const Format mono8{1, 1, 44100, 8};
  WriteFile(dir / "m.wav", Canonical(mono8, Bytes(2645999, 128)));
  RunResult r = dir.Run({"m", "/v"});
  EXPECT_NE(r.out.find("\nduration    60.000 seconds  00:01:00.000\n"), std::string::npos) << r.out;

  r = dir.Run({"m", "t", "/st:1.5", "/cs:10"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "copying file m.wav at sample 66150, time index 1.500 seconds (00:00:01.500), byte 66150\n");
  r = dir.Run({"m", "t", "/o"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n2645999 samples, duration 60.000 seconds (00:01:00.000), 2645999 bytes\n"), std::string::npos)
      << r.out;
  r = dir.Run({"m", "t", "/o", "/ss:2645998"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("at sample 2645998, time index 60.000 seconds (00:01:00.000), byte 2645998\n"),
            std::string::npos)
      << r.out;
}

}  // namespace

// End-to-end: every refusal of the checks, the opening of files and the value
// checks prints its message and ends with status 1, leaving the files as they were.
#include "support/Klipster.h"

using namespace ktest;

namespace {

// One row of the table below. The name becomes the last part of the test's name, so it must be
// unique and hold only letters, digits and underscores, or GoogleTest rejects the suite.
struct RefusalCase {
  const char* name;
  // File names may leave out the extension: the case that passes "x" expects a message about
  // x.wav.
  std::vector<std::string> args;
  // Written without its last newline, which the test adds before it compares.
  std::string message;  // the whole standard output
};

// A refusal of the command line itself is followed by the pointer to the usage.
std::string OfTheLine(const std::string& message) { return message + "\nklipster --help shows the usage"; }
// A case prints as its name, which also names it.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest builds a new fixture for each case, so each run starts from its own freshly written
// folder and no case can see what an earlier one left behind.
class Refusals : public ::testing::TestWithParam<RefusalCase> {
protected:
  // Writes a few readable files (a, b and t in one format, m in mono) and a set of files that each
  // break one rule. A message is only tied to its check if the file passes the checks made before
  // it, so change one property at a time here.
  void SetUp() override {
    const Format stereo;
    Format mono;
    mono.channels = 1;
    // Format tag 3 is IEEE float in a WAV header. The case expects the message to name the 64-bit
    // width.
    Format float64;
    float64.formatTag = 3;
    float64.bits = 64;
    Format bits20;
    bits20.bits = 20;
    Format noChannels;
    noChannels.channels = 0;
    // 4000 bytes of 16-bit stereo are 1000 frames, so the frame numbers 100 and 500 used below lie
    // inside this file and only their order can be refused.
    WriteFile(dir / "a.wav", Canonical(stereo, Pattern(4000)));
    WriteFile(dir / "b.wav", Canonical(stereo, Pattern(400)));
    WriteFile(dir / "t.wav", Canonical(stereo, Pattern(40)));
    WriteFile(dir / "m.wav", Canonical(mono, Pattern(400)));
    WriteFile(dir / "f.wav", Canonical(float64, Pattern(400)));
    WriteFile(dir / "20.wav", Canonical(bits20, Pattern(600)));
    WriteFile(dir / "z.wav", Canonical(noChannels, Pattern(400)));
    // 20 bytes cannot hold the 44-byte header that the canonical files have. This is the case of a
    // file that is too short, apart from text.wav, which is long enough but holds something else.
    WriteFile(dir / "short.wav", Pattern(20));
    // A chunk after the data: appending would make it sample data.
    WriteFile(dir / "list.wav", ChunkFile({{"fmt ", FmtBody(stereo)}, {"data", Pattern(400)}, {"LIST", Pattern(26)}}));
    // 60 characters are more than a 44-byte header, so this file is refused for its content and
    // not for its length.
    const std::string text(60, 'x');
    WriteFile(dir / "text.wav", Bytes(text.begin(), text.end()));
    // A folder with a .wav name: it exists, yet as a source it has to be reported as a missing
    // file.
    std::filesystem::create_directory(dir / "d.wav");
  }
  TempDir dir;
};

TEST_P(Refusals, PrintTheMessageAndChangeNothing) {
  const RefusalCase& c = GetParam();
  // t.wav and list.wav stand in the table as existing targets, so their bytes are taken before the
  // run and compared after it.
  const Bytes before = ReadFile(dir / "t.wav");
  const Bytes listBefore = ReadFile(dir / "list.wav");
  const RunResult r = dir.Run(c.args);
  // Compares the whole output, so a progress line or a second message printed along with the
  // refusal fails the case too.
  EXPECT_EQ(r.out, c.message + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(dir / "t.wav"), before);
  EXPECT_EQ(ReadFile(dir / "list.wav"), listBefore);
  // 44 header bytes plus the 4000 of the pattern. Two cases name a.wav as source and, in another
  // spelling, as target with /o; opening that target for writing would empty the source, which
  // this size would show.
  EXPECT_EQ(ReadFile(dir / "a.wav").size(), 4044u);
  // Most cases name "new" as their target. Even a refusal that depends on the target, such as a
  // fade-out out of range in new.wav, must come before the file is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "new.wav"));
}

// A constant because the case needs it twice: as the argument and in the message, which repeats
// the name as typed, without an extension.
const std::string kLong(260, 'x');

// Cases wrapped in OfTheLine fail on the arguments alone; the others print no pointer to the
// usage. Several numbers sit right at a limit: 4294967295 is 2^32 - 1, 4294967296 is 2^32, and
// 268435457 is 256 MiB plus one byte. In EndBeforeStartOfSecond the options follow b, so the
// message has to name b.wav and not a.wav.
INSTANTIATE_TEST_SUITE_P(
    E2E, Refusals,
    ::testing::Values(
        RefusalCase{"NoArguments", {}, OfTheLine("no target file specified")},
        RefusalCase{"NoTarget", {"a"}, OfTheLine("no target file specified")},
        RefusalCase{"MissingSource", {"x"}, "file x.wav not exists"},
        RefusalCase{"SourceIsAFolder", {"d.wav", "new"}, "file d.wav not exists"},
        RefusalCase{"AppendAndOverwrite", {"a", "new", "/a", "/o"}, OfTheLine("either /a OR /o allowed, not both")},
        RefusalCase{"TargetExists", {"a", "t"}, "file t.wav already exists"},
        RefusalCase{"SecondTarget", {"a", "b", "new"}, OfTheLine("target file already specified")},
        RefusalCase{"SecondTargetAfterPlus", {"a", "+", "/o", "b", "new"}, OfTheLine("target file already specified")},
        RefusalCase{"TargetInOtherCase", {"a", "A.WAV", "/o"}, "source file A.WAV = target file"},
        RefusalCase{"SourceWithDotSlash", {"./a.wav", "a.wav", "/o"}, "source file ./a.wav = target file"},
        // The line behind "different format" names the first field that differs.
        RefusalCase{"SourcesOfTwoFormats",
                    {"a", "+", "m", "new"},
                    "file a.wav and file m.wav have different format\n  2 vs 1 channels"},
        RefusalCase{"AppendOtherFormat",
                    {"m", "t", "/a"},
                    "file m.wav and file t.wav have different format\n  1 vs 2 channels"},
        // 64-bit float says so, not a format tag that reads as "no audio".
        RefusalCase{"Float64", {"f", "new"}, "sorry, no PCM in file f.wav (64-bit float samples are not supported)"},
        RefusalCase{"Bits20", {"20", "new"}, "sorry, neither 16 nor 8 bit in file 20.wav (20 bits)"},
        RefusalCase{"TextFile", {"text", "new"}, "file text.wav is not a WAV file"},
        RefusalCase{"NoChannels", {"z", "new"}, "file z.wav has no valid WAV header"},
        RefusalCase{"ShorterThanHeader", {"short", "new"}, "file short.wav has no valid WAV header"},
        RefusalCase{"TargetFolderMissing",
                    {"a", "nodir/new"},
                    "can not open file nodir/new.wav, rc = 3 (No such file or directory)"},
        RefusalCase{"AppendToChunkAfterData",
                    {"b", "list", "/a"},
                    "can not append to file list.wav: it holds more than sample data"},
        RefusalCase{"StartSampleNotANumber", {"a", "new", "/ss:abc"}, OfTheLine("invalid number \"abc\"")},
        RefusalCase{"NegativeSampleCount", {"a", "new", "/cs:-1"}, OfTheLine("invalid number \"-1\"")},
        RefusalCase{"FractionalEndSample", {"a", "new", "/es:12.5"}, OfTheLine("invalid number \"12.5\"")},
        RefusalCase{"StartByte4294967295", {"a", "new", "/sb:4294967295"}, OfTheLine("invalid number \"4294967295\"")},
        RefusalCase{"ByteCount4294967296", {"a", "new", "/cb:4294967296"}, OfTheLine("invalid number \"4294967296\"")},
        RefusalCase{"BufferZero", {"a", "new", "/buffer:0"}, OfTheLine("invalid number \"0\"")},
        RefusalCase{"BufferOver256MiB", {"a", "new", "/buffer:268435457"}, OfTheLine("invalid number \"268435457\"")},
        RefusalCase{"PriorityClass5", {"a", "new", "/pr:5"}, OfTheLine("invalid number \"5\"")},
        RefusalCase{"PriorityDelta32", {"a", "new", "/pr:2.32"}, OfTheLine("invalid number \"2.32\"")},
        RefusalCase{"StartTimeNotANumber", {"a", "new", "/st:abc"}, OfTheLine("invalid time \"abc\"")},
        RefusalCase{"LengthWithLetters", {"a", "new", "/ct:12abc"}, OfTheLine("invalid time \"12abc\"")},
        RefusalCase{"EndTimeWithComma", {"a", "new", "/et:1,5"}, OfTheLine("invalid time \"1,5\"")},
        RefusalCase{"NegativeFadeOut", {"a", "new", "/fo:-1"}, OfTheLine("invalid time \"-1\"")},
        RefusalCase{"SecondsPast59", {"a", "new", "/fi:12:60"}, OfTheLine("ss value > as 59 in 12:60")},
        RefusalCase{
            "StartTimeOutOfRange", {"a", "new", "/st:100000"}, "time 100000.000 seconds out of range in file a.wav"},
        RefusalCase{
            "FadeOutOutOfRange", {"a", "new", "/fo:100000"}, "time 100000.000 seconds out of range in file new.wav"},
        RefusalCase{
            "EndBeforeStart", {"a", "new", "/ss:500", "/es:100"}, "end 100 lies before start 500 in file a.wav"},
        RefusalCase{"EndBeforeStartOfSecond",
                    {"a", "+", "b", "new", "/et:0", "/ss:1"},
                    "end 0 lies before start 1 in file b.wav"},
        RefusalCase{"TargetNameTooLong", {"a", kLong}, OfTheLine("file name too long: " + kLong)},
        RefusalCase{"UnknownParameter", {"a", "new", "/nosuch"}, OfTheLine("unknown parameter \"/nosuch\"")}),
    ::testing::PrintToStringParamName());

// The counterpart to EndBeforeStart: an end equal to the start is a valid range of zero frames,
// and only an end below the start is refused.
TEST(RefusalsOfRanges, ACountOfNothingStillMakesAnEmptyTarget) {
  TempDir dir;
  WriteFile(dir / "a.wav", Canonical(Format{}, Pattern(4000)));
  const RunResult r = dir.Run({"a", "new", "/ss:500", "/es:500"});
  EXPECT_EQ(r.status, 0) << r.out;
  // A new target that received nothing keeps the header it was created with,
  // whose RIFF size is the file's length minus 8 (36), as in every other header:
  // 44 would claim 8 bytes the file does not hold.
  const Bytes expected = Header(Format{}, 0);
  // Comparing the whole file also proves that no sample data follows the header.
  EXPECT_EQ(ReadFile(dir / "new.wav"), expected);
}

// The message names the source, which the target's name would not tell.
TEST(RefusalsOfLinks, AHardOrSymbolicLinkToTheSourceIsTheSameFile) {
  TempDir dir;
  const Bytes data = Canonical(Format{}, Pattern(400));
  WriteFile(dir / "a.wav", data);
  // A hard link has a name of its own and nothing in its path leads back to a.wav, so comparing
  // names or resolved paths would miss it.
  std::filesystem::create_hard_link(dir / "a.wav", dir / "l.wav");
  // The link's text is relative and is resolved from the folder that holds the link, so it reaches
  // a.wav whatever the working directory is.
  std::filesystem::create_symlink("a.wav", dir / "s.wav");
  // The four combinations share one folder, which works only because each refused run leaves a.wav
  // whole.
  for (const char* link : {"l.wav", "s.wav"}) {
    for (const char* option : {"/o", "/a"}) {
      SCOPED_TRACE(std::string(link) + " " + option);
      const RunResult r = dir.Run({"a.wav", link, option});
      EXPECT_EQ(r.out, "source file a.wav = target file\n");
      EXPECT_EQ(r.status, 1);
      // Checked after each run, so the trace names the link and option that did the damage.
      EXPECT_EQ(ReadFile(dir / "a.wav"), data);
    }
  }
}

// The folder is empty, so the refusal has to come from the text of the argument: looking for the
// file first would report it as not existing.
TEST(RefusalsOfArguments, AnArgumentWithAQuoteIsRefused) {
  TempDir dir;
  const RunResult r = dir.Run({"a\"b.wav", "t.wav"});
  EXPECT_EQ(r.out, "argument a\"b.wav contains a double quote\nklipster --help shows the usage\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace

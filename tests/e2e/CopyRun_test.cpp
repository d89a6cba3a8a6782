// End-to-end: build/klipster copying ranges of WAV files written by the tests,
// checking standard output, exit status and the target's bytes.
#include "support/Klipster.h"

using namespace ktest;

namespace {

// Fade gains as the tool defines them, frame by frame, applied to 16-bit data.
Bytes FadeOut16(Bytes data, std::size_t blockAlign, std::uint64_t n) {
  const std::size_t frames = data.size() / blockAlign;
  // The fade covers the last n frames, so n must not exceed frames or this unsigned difference
  // wraps. With n = 0 the loop does not run and the data comes back unchanged.
  const std::size_t first = frames - n;
  for (std::uint64_t i = 0; i < n; ++i) {
    // The gain is a whole number of thousandths, rounded down. With n = 22050 it is 1000 for the
    // first faded frame, 999 for the next, and 0 for the last 22 frames.
    const std::uint64_t g = 1000 * (n - i) / n;
    // One gain serves all samples of a frame, so both channels fade together.
    for (std::size_t b = 0; b < blockAlign; b += 2) {
      const std::size_t at = (first + i) * blockAlign + b;
      const auto v = static_cast<std::int16_t>(Get16(data, at));
      // The gain is made signed first; otherwise a negative sample would be converted to a huge
      // unsigned number. The division truncates toward zero, so -1 at gain 999 becomes 0, and the
      // expected bytes depend on that.
      const auto w = static_cast<std::int16_t>(v * static_cast<std::int64_t>(g) / 1000);
      data[at] = static_cast<std::uint8_t>(w);
      data[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(w) >> 8);
    }
  }
  return data;
}

}  // namespace

TEST(CopyRun, TypicalRunByteForByte) {
  TempDir dir;
  const Format f;  // 16-bit stereo, 44100 per second
  const Bytes data = Pattern(5 * 44100 * 4);
  WriteFile(dir / "in.wav", Canonical(f, data));

  // Frames have 4 bytes, so start 1000 is byte 4000 and 2 seconds are 88200 frames or 352800
  // bytes. The fade of 0.5 seconds takes the last 22050 of them, from frame 66150 of the copy on.
  const RunResult r = dir.Run({"in", "out", "/ss:1000", "/ct:2", "/fo:0.5"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(MaskRunFigures(r.out),
            "copying file in.wav at sample 1000, time index 0.023 seconds (00:00:00.023), byte 4000\n"
            "88200 samples, duration 2.000 seconds (00:00:02.000), 352800 bytes\n"
            "\r100.00 %   N Byte/s   still N seconds \n"
            "used time: N seconds\n");

  const Bytes out = ReadFile(dir / "out.wav");
  ASSERT_EQ(out.size(), 44u + 352800u);
  EXPECT_EQ(Slice(out, 0, 44), Header(f, 352800));
  EXPECT_EQ(Slice(out, 44, 352800), FadeOut16(Slice(data, 4000, 352800), 4, 22050));
}

// One row: options, expected start frame and frame count on a 16-bit stereo
// source of 24000 frames at 8000 per second.
struct RangeCase {
  const char* name;
  std::vector<std::string> options;
  // Both numbers are frames. A byte option becomes the quotient plus the remainder of a division
  // by the frame size of 4: 1001 gives 250 + 1 = 251 and 1003 gives 250 + 3 = 253. A count past
  // the end is cut to what is left, as in 24000 - 100 = 23900.
  std::uint32_t start;
  std::uint32_t count;
};
// A case prints as its name, which also names it.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeTable : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTable, CopiesTheResolvedFrames) {
  const RangeCase& c = GetParam();
  TempDir dir;
  Format f;
  f.rate = 8000;
  const Bytes data = Pattern(24000 * 4);
  WriteFile(dir / "src.wav", Canonical(f, data));
  std::vector<std::string> args{"src.wav", "t.wav"};
  args.insert(args.end(), c.options.begin(), c.options.end());

  const RunResult r = dir.Run(args);
  ASSERT_EQ(r.status, 0) << r.out;
  // The comma here and the line break in the next check bound the number, so that 100 cannot match
  // inside 1000 or 23100.
  EXPECT_NE(r.out.find("at sample " + std::to_string(c.start) + ","), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n" + std::to_string(c.count) + " samples,"), std::string::npos) << r.out;
  const Bytes out = ReadFile(dir / "t.wav");
  // This must stop the test on a short file, because the unsigned size minus 44 would wrap in the
  // lines below.
  ASSERT_GE(out.size(), 44u);
  EXPECT_EQ(Get32(out, 40), out.size() - 44);
  EXPECT_EQ(Slice(out, 44, out.size() - 44), Slice(data, c.start * 4u, c.count * 4u));
}

// A table with a column of names, laid out by hand.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    E2E, RangeTable,
    ::testing::Values(RangeCase{"NothingGivenAll",        {},                           0,     24000},
                      RangeCase{"Samples",                {"/ss:100", "/es:600"},       100,   500},
                      RangeCase{"TimeBeatsSamples",       {"/ss:100", "/st:1"},         8000,  16000},
                      RangeCase{"SecondsWithFraction",    {"/st:1.5", "/ct:0.25"},      12000, 2000},
                      RangeCase{"MinutesAndSeconds",      {"/st:0:01", "/d:0:01.5"},    8000,  12000},
                      RangeCase{"HoursMinutesSeconds",    {"/et:0:0:2"},                0,     16000},
                      RangeCase{"BytesQuotientRemainder", {"/sb:1001", "/cb:1003"},     251,   253},
                      RangeCase{"BytesAsEnd",             {"/sb:400", "/eb:800"},       100,   100},
                      RangeCase{"CountBeatsEnd",          {"/es:500", "/cs:200"},       0,     200},
                      RangeCase{"LaterAliasWins",         {"/sc:10", "/cs:20"},         0,     20},
                      RangeCase{"CountPastTheEnd",        {"/ss:100", "/cs:99999999"},  100,   23900},
                      RangeCase{"StartAtTheLastFrame",    {"/ss:23999"},                23999, 1},
                      RangeCase{"EmptyRange",             {"/ss:500", "/es:500"},       500,   0},
                      RangeCase{"CountZero",              {"/cs:0"},                    0,     0},
                      RangeCase{"ExplicitStartZero",      {"/st:0"},                    0,     24000}),
    ::testing::PrintToStringParamName());
// clang-format on

class SeveralSources : public ::testing::Test {
protected:
  void SetUp() override {
    WriteFile(dir / "a.wav", Canonical(f, a));
    WriteFile(dir / "b.wav", Canonical(f, b));
  }
  // A wrong header is recorded without ending the test, so a file shorter than 44 bytes must give
  // an empty result here instead of a wrapped length.
  Bytes Target(const std::string& name = "t.wav") {
    const Bytes out = ReadFile(dir / name);
    EXPECT_TRUE(HeaderMatchesLength(out));
    return out.size() < 44 ? Bytes{} : Slice(out, 44, out.size() - 44);
  }
  static Bytes Join(Bytes x, const Bytes& y) {
    for (std::uint8_t byte : y) x.push_back(byte);
    return x;
  }
  TempDir dir;
  Format f;
  // At 4 bytes per frame, a has 1000 frames and b has 500.
  Bytes a = Pattern(4000, 1);
  Bytes b = Pattern(2000, 2);
};

TEST_F(SeveralSources, PlusAndBracesInLineOrder) {
  // Each run writes a target name of its own, so a file left by an earlier run cannot satisfy a
  // later check.
  RunResult r = dir.Run({"a.wav", "+", "b.wav", "t.wav"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Target(), Join(a, b));

  r = dir.Run({"a.wav", "u", "+", "b"});  // the target may stand between the sources
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Target("u.wav"), Join(a, b));

  // Each pair of braces keeps its options to itself: 20 frames of b from frame 10 are bytes 40 to
  // 119, then come the first 5 frames of a, 20 bytes.
  r = dir.Run({"{", "b", "/ss:10", "/cs:20", "}", "{", "a.wav", "/cs:5", "}", "v"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Target("v.wav"), Join(Slice(b, 40, 80), Slice(a, 0, 20)));
}

TEST_F(SeveralSources, OptionsReachTheSourceNamedBeforeThemOrTheLast) {
  // An option before "+ b" belongs to b (a's record was taken before it).
  RunResult r = dir.Run({"a.wav", "/ss:100", "+", "b.wav", "t.wav"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Target(), Join(a, Slice(b, 400, b.size() - 400)));
  // Options after the last name reach the last source named outside braces.
  r = dir.Run({"a.wav", "u.wav", "/ss:100"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Target("u.wav"), Slice(a, 400, a.size() - 400));
}

TEST_F(SeveralSources, AppendAndOverwrite) {
  // The steps build on each other: this run leaves a in the target, the append needs it there, and
  // the overwrite must then remove both parts.
  ASSERT_EQ(dir.Run({"a", "t"}).status, 0);
  RunResult r = dir.Run({"b", "t", "/a"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Target(), Join(a, b));
  r = dir.Run({"b", "t", "/o"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Target(), b);
  // Appending to a target that does not exist creates it.
  r = dir.Run({"a", "new", "-A"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Target("new.wav"), a);
}

TEST_F(SeveralSources, AbsolutePathsAndNamesWithBlanks) {
  std::filesystem::create_directory(dir / "sub dir");
  WriteFile(dir / "sub dir" / "my a.wav", Canonical(f, a));
  const std::string source = (dir / "sub dir" / "my a.wav").string();
  const std::string target = (dir / "sub dir" / "out file").string();  // gets ".wav"
  RunResult r = dir.Run({source, target, "/cs:10"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("copying file " + source + " at sample 0"), std::string::npos) << r.out;
  EXPECT_EQ(Target("sub dir/out file.wav"), Slice(a, 0, 40));
  // Inside braces the words stand separately.
  r = dir.Run({"{", (dir / "b.wav").string(), "/cs:3", "}", (dir / "g").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Target("g.wav"), Slice(b, 0, 12));
}

TEST(CopyRun, ChunkedSourcesGiveCanonicalTargets) {
  TempDir dir;
  const Format f;
  const Bytes data = Pattern(4400);
  WriteFile(dir / "list.wav", WithChunks(f, data, false, true));
  WriteFile(dir / "fmt18.wav", WithChunks(f, data, true, false));
  WriteFile(dir / "both.wav", WithChunks(f, data, true, true));
  for (const char* name : {"list.wav", "fmt18.wav", "both.wav"}) {
    SCOPED_TRACE(name);
    // The target of the previous pass is still there, hence /o. Skipping 100 of the 1100 frames
    // leaves 4000 bytes, which must sit behind a plain 44-byte header whatever chunks the source
    // had.
    const RunResult r = dir.Run({name, "t.wav", "/ss:100", "/o"});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes out = ReadFile(dir / "t.wav");
    EXPECT_EQ(Slice(out, 0, 44), Header(f, 4000));
    EXPECT_EQ(Slice(out, 44, out.size() - 44), Slice(data, 400, 4000));
  }
}

TEST(CopyRun, ShortSourceIsReportedAndTheHeaderStaysTrue) {
  TempDir dir;
  const Format f;
  // The header claims 1000 bytes while only 400 follow. The run ends with status 1, yet the target
  // keeps those 400 bytes under a header that states their true length.
  WriteFile(dir / "s.wav", Canonical(f, Pattern(400), 1000));
  const RunResult r = dir.Run({"s.wav", "t.wav"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("\nfile s.wav ends early: 400 of 1000 bytes copied\n"), std::string::npos) << r.out;
  const Bytes out = ReadFile(dir / "t.wav");
  EXPECT_TRUE(HeaderMatchesLength(out));
  EXPECT_EQ(Slice(out, 44, out.size() - 44), Pattern(400));
}

TEST(CopyRun, BufferSizesAndAsyncCopyGiveTheSameBytes) {
  TempDir dir;
  const Format f;
  const Bytes data = Pattern(40000);
  WriteFile(dir / "s.wav", Canonical(f, data));
  // The first entry spells out its type because bare braces give the loop nothing to deduce one
  // from. A buffer of 1 byte is smaller than a frame, and the 39988 bytes copied fill neither 4096
  // nor 1000 evenly, so the last buffer is a partial one.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"/BUFFER:1"},
                                                {"/buffer:4096"},
                                                {"/async", "/buffer:1000"},
                                                {"/NOWC", "/NORC"},
                                                {"/WTHROUGH"},
                                                {"/pr:1.5"},
                                                {"/PR:0"}}) {
    SCOPED_TRACE(extra.front());
    std::vector<std::string> args{"s.wav", "t.wav", "/o", "/ss:3"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = dir.Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes out = ReadFile(dir / "t.wav");
    EXPECT_TRUE(HeaderMatchesLength(out));
    EXPECT_EQ(Slice(out, 44, out.size() - 44), Slice(data, 12, data.size() - 12));
  }
}

// A RIFF header cannot grow in front of its data: an append that would take the
// target past 4 GiB is refused before anything is written.
TEST(CopyRun, AnAppendThatWouldPass4GiBIsRefused) {
  TempDir dir;
  const Format f;
  WriteFile(dir / "s.wav", Canonical(f, Pattern(1000)));
  // A sparse target of 4294967200 bytes whose header describes it.
  const std::uint64_t length = 4294967200u;
  // The header has to be written first; resizing then extends the file behind it, keeping those 44
  // bytes, and no 4 GiB of data needs to be written.
  WriteFile(dir / "t.wav", Header(f, static_cast<std::uint32_t>(length - 44)));
  std::filesystem::resize_file(dir / "t.wav", length);

  // The source's 1000 bytes would bring the target to 4294968200, past the 32-bit maximum of
  // 4294967295.
  RunResult r = dir.Run({"s.wav", "t.wav", "/a"});
  EXPECT_EQ(r.status, 1) << r.out;
  // Comparing the whole output shows that the refusal comes before any copy line is printed.
  EXPECT_EQ(r.out, "file t.wav would pass 4 GiB; only an RF64 file can grow past it: write a new target\n");
  EXPECT_EQ(std::filesystem::file_size(dir / "t.wav"), length);
  // What still fits is appended.
  r = dir.Run({"s.wav", "t.wav", "/a", "/cb:92"});
  EXPECT_EQ(r.status, 0) << r.out;
  // Only 95 bytes are left below the 32-bit maximum, which is 23 whole frames or 92 bytes; the
  // target ends at 4294967292, 3 short of it.
  EXPECT_EQ(std::filesystem::file_size(dir / "t.wav"), 0xFFFFFFFFu - 3);
}

// End-to-end: RF64 and BW64 sources of several GiB (sparse files of a few KiB on
// disk) are viewed and cut as exactly as small ones, 64-bit positions included;
// appending to an RF64 target keeps its ds64 up to date.
#include "support/Klipster.h"
#include "support/Rf64Bytes.h"

using namespace ktest;

namespace {

constexpr std::uint64_t k4GiB = 1ull << 32;

// The RF64 file's data as a canonical RIFF target holds it.
Bytes TargetOf(const TempDir& dir, const char* name) { return ReadFile(dir / name); }

TEST(Rf64View, ShowsTheTrueSizesAndTheContainer) {
  TempDir dir;
  Rf64Layout big;
  big.dataSize = 5ull << 30;
  WriteSparse(dir / "big.wav", Rf64Header(Format{1, 1, 8000, 8}, big), big.dataSize);
  Rf64Layout bw;
  bw.form = "BW64";
  bw.dataSize = 6ull << 30;
  WriteSparse(dir / "bw.wav", Rf64Header(Format{1, 2, 48000, 16}, bw), bw.dataSize);
  const RunResult r = dir.Run({"big", "bw", "/v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "file:       big.wav\n"
            "file size   5368709120 byte\n"
            "samples     5368709120\n"
            "duration    671088.640 seconds  18:24:48.640\n"
            "channels    mono\n"
            "bits/sample 8\n"
            "samples/sec 8000\n"
            "container   RF64\n"
            "\n"
            "file:       bw.wav\n"
            "file size   6442450944 byte\n"
            "samples     1610612736\n"
            "duration    33554.432 seconds  09:19:14.432\n"
            "channels    stereo\n"
            "bits/sample 16\n"
            "samples/sec 48000\n"
            "container   BW64\n"
            "\n");
}

struct ReadCase {
  const char* name;
  Format format;
  Rf64Layout layout;
  std::size_t dataBytes;      // of the file
  std::size_t expectedBytes;  // of the target's data
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Rf64Read : public ::testing::TestWithParam<ReadCase> {};

// The layouts other programs write are read like their RIFF forms: the target
// holds the source's samples, canonical for integer PCM, with the source's own
// "fmt " (and a fact count) for the extensible form and float.
TEST_P(Rf64Read, GivesTheSamplesInATargetOfItsFormat) {
  const ReadCase& c = GetParam();
  TempDir dir;
  const Bytes data = Pattern(c.dataBytes, 4);
  Bytes file = Rf64Header(c.format, c.layout);
  // A chunk whose 32-bit size says "see the ds64 table" (behind ds64, whose table
  // names it too).
  for (std::size_t at = 20 + Get32(file, 16); at + 8 <= file.size(); ++at)
    if (file[at] == 'J' && file[at + 1] == 'U' && file[at + 2] == 'N' && file[at + 3] == 'K')
      for (int i = 0; i < 4; ++i) file[at + 4 + i] = 0xFF;
  file.insert(file.end(), data.begin(), data.end());
  WriteFile(dir / "s.wav", file);
  const RunResult r = dir.Run({"s", "t"});
  EXPECT_EQ(r.status, 0) << r.out;
  Bytes expected = TargetHeaderFor(c.layout.fmt.empty() ? FmtBody(c.format) : c.layout.fmt,
                                   static_cast<std::uint32_t>(c.expectedBytes));
  const Bytes samples = Slice(data, 0, c.expectedBytes);
  expected.insert(expected.end(), samples.begin(), samples.end());
  EXPECT_EQ(TargetOf(dir, "t.wav"), expected);
}

Rf64Layout Layout(std::uint64_t dataSize) {
  Rf64Layout l;
  l.dataSize = dataSize;
  return l;
}

ReadCase ExtensibleCase() {
  const Format f{1, 2, 8000, 16};
  ReadCase c{"Extensible", Format{0xFFFE, 2, 8000, 16}, Layout(4000), 4000, 4000};
  c.layout.fmt = Slice(Extensible(f, {}, 16, 3), 20, 40);
  return c;
}

ReadCase WithChunks() {
  ReadCase c{"ListBeforeDataAndTableSizedChunk", Format{1, 2, 8000, 16}, Layout(4000), 4000, 4000};
  c.layout.chunks = {{"LIST", Pattern(26)}, {"JUNK", Pattern(10)}};
  c.layout.table = {{"JUNK", 10}};
  return c;
}

ReadCase Sizes32() {
  ReadCase c{"SmallFileWith32BitSizes", Format{1, 1, 8000, 8}, Layout(4000), 4000, 4000};
  c.layout.dataField = 4000;
  c.layout.riffField = 4000 + 72;
  return c;
}

ReadCase Piped() {
  // Written to a pipe: ds64 of zeros and 0xFFFFFFFF in data, to the end of the file.
  ReadCase c{"WrittenToAPipe", Format{1, 2, 8000, 16}, Layout(0), 4003, 4000};
  return c;
}

ReadCase Bw64() {
  ReadCase c{"Bw64", Format{1, 1, 8000, 16}, Layout(4000), 4000, 4000};
  c.layout.form = "BW64";
  return c;
}

INSTANTIATE_TEST_SUITE_P(E2E, Rf64Read,
                         ::testing::Values(ReadCase{"Plain", Format{1, 2, 8000, 16}, Layout(4000), 4000, 4000},
                                           ReadCase{"Float", Format{3, 2, 8000, 32}, Layout(4000), 4000, 4000},
                                           ReadCase{"Bits24", Format{1, 2, 8000, 24}, Layout(6000), 6000, 6000},
                                           ExtensibleCase(), WithChunks(), Sizes32(), Piped(), Bw64()),
                         ::testing::PrintToStringParamName());

TEST(Rf64BadInput, IsRefusedOrEndsEarlyLikeARiffFile) {
  TempDir dir;
  const Format f{1, 2, 8000, 16};
  const Bytes data = Pattern(4000);
  // No ds64 first, and a ds64 shorter than 28 bytes.
  Bytes noDs64 = Canonical(f, data);
  noDs64[0] = 'R', noDs64[1] = 'F', noDs64[2] = '6', noDs64[3] = '4';
  WriteFile(dir / "n.wav", noDs64);
  Rf64Layout shortDs64 = Layout(4000);
  shortDs64.ds64Size = 24;
  Bytes file = Rf64Header(f, shortDs64);
  file.insert(file.end(), data.begin(), data.end());
  WriteFile(dir / "s.wav", file);
  for (const char* name : {"n", "s"}) {
    const RunResult r = dir.Run({name, "t"});
    EXPECT_EQ(r.out, "file " + std::string(name) + ".wav has no valid ds64 chunk\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "t.wav"));
  }
  // A data size past the end of the file ends early; a sample count that does
  // not match and a RIFF size past the end change nothing.
  file = Rf64Header(f, Layout(10000));
  for (int i = 0; i < 8; ++i) file[36 + i] = i == 0 ? 7 : 0;
  for (int i = 0; i < 8; ++i) file[20 + i] = 0xEE;
  file.insert(file.end(), data.begin(), data.end());
  WriteFile(dir / "e.wav", file);
  const RunResult r = dir.Run({"e", "t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nfile e.wav ends early: 4000 of 10000 bytes copied\n"), std::string::npos) << r.out;
  EXPECT_EQ(TargetOf(dir, "t.wav"), Canonical(f, data));
}

// An 8-bit mono file of 5 GiB: frames pass 2^32 and so do bytes.
class Rf64Positions : public ::testing::Test {
protected:
  void SetUp() override {
    Rf64Layout big;
    big.dataSize = 5ull << 30;
    WriteSparse(dir / "big.wav", Rf64Header(mono8, big), big.dataSize, {{k4GiB - 16, piece}});
    WriteFile(dir / "small.wav", Canonical(mono8, Pattern(100, 2)));
  }
  TempDir dir;
  const Format mono8{1, 1, 8000, 8};
  const Bytes piece = Pattern(32, 6);  // frames 2^32 - 16 to 2^32 + 15
};

TEST_F(Rf64Positions, RangesPastThe32BitFrameAndByte) {
  const Bytes expected = Slice(piece, 10, 12);  // frames 2^32 - 6 .. 2^32 + 5
  for (const std::vector<std::string>& range :
       {std::vector<std::string>{"/ss:4294967290", "/cs:12"},
        std::vector<std::string>{"/sb:4294967290", "/eb:4294967302"},
        std::vector<std::string>{"/ss:4294967290", "/es:4294967302", "/ASYNC"}}) {
    SCOPED_TRACE(range.front() + " " + range.back());
    std::vector<std::string> args = {"big", "t", "/o"};
    args.insert(args.end(), range.begin(), range.end());
    const RunResult r = dir.Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("copying file big.wav at sample 4294967290, time index 536870.911 seconds"), std::string::npos)
        << r.out;
    EXPECT_EQ(TargetOf(dir, "t.wav"), Canonical(mono8, expected));
  }
  // A time is cut to whole frames as for small files.
  const double seconds = 536870.912;
  const auto start = static_cast<std::uint64_t>(8000.0 * seconds);
  const RunResult r = dir.Run({"big", "t", "/o", "/st:536870.912", "/cs:4"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetOf(dir, "t.wav"), Canonical(mono8, Slice(piece, start - (k4GiB - 16), 4)));
}

TEST_F(Rf64Positions, AJoinOfAnRf64AndARiffSource) {
  const RunResult r = dir.Run({"{", "big", "/ss:4294967280", "/cs:32", "}", "{", "small", "}", "t"});
  ASSERT_EQ(r.status, 0) << r.out;
  Bytes expected = piece;
  const Bytes small = Pattern(100, 2);
  expected.insert(expected.end(), small.begin(), small.end());
  EXPECT_EQ(TargetOf(dir, "t.wav"), Canonical(mono8, expected));
}

TEST_F(Rf64Positions, ARiffSourceKeepsIts32BitLimits) {
  const RunResult r = dir.Run({"small", "t", "/ss:4294967295"});
  EXPECT_EQ(r.out, "invalid number \"4294967295\"\nklipster --help shows the usage\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.Run({"small", "t", "/st:600000"}).out, "time 600000.000 seconds out of range in file small.wav\n");
}

// The last seconds of a 6 GiB source into a small RIFF target.
TEST(Rf64Clip, TheLastSecondsOfA6GiBSource) {
  TempDir dir;
  const Format f{1, 2, 48000, 16};
  Rf64Layout bw;
  bw.form = "BW64";
  bw.dataSize = 6ull << 30;
  const Bytes last = Pattern(384000, 9);  // the last 2 seconds
  WriteSparse(dir / "bw.wav", Rf64Header(f, bw), bw.dataSize, {{bw.dataSize - last.size(), last}});
  const std::uint64_t frames = bw.dataSize / 4;
  RunResult r = dir.Run({"bw", "t", "/ss:" + std::to_string(frames - 96000)});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetOf(dir, "t.wav"), Canonical(f, last));
  r = dir.Run({"bw", "t", "/o", "/st:33552.432", "/ASYNC"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto start = static_cast<std::uint64_t>(48000.0 * 33552.432);
  EXPECT_EQ(TargetOf(dir, "t.wav"), Canonical(f, Slice(last, (start - (frames - 96000)) * 4, (frames - start) * 4)));
}

// Appended to, an RF64 target grows with its ds64 updated in place and its 32-bit
// sizes 0xFFFFFFFF; a fade-out then lies at the end of the 5 GiB.
TEST(Rf64Append, GrowsAndFadesAtTheEndOf5GiB) {
  TempDir dir;
  const Format f{1, 2, 8000, 16};
  Rf64Layout layout;
  layout.dataSize = 5ull << 30;
  const Bytes header = Rf64Header(f, layout);
  WriteSparse(dir / "t.wav", header, layout.dataSize);
  const Bytes added = Pattern(4000, 3);  // 1000 frames
  WriteFile(dir / "s.wav", Canonical(f, added));
  const RunResult r = dir.Run({"s", "t", "/a", "/fo:0.05"});  // 400 frames
  ASSERT_EQ(r.status, 0) << r.out;
  const std::uint64_t data = layout.dataSize + added.size();
  const std::uint64_t size = header.size() + data;
  EXPECT_EQ(fs::file_size(dir / "t.wav"), size);
  const Bytes head = ReadAt(dir / "t.wav", 0, header.size());
  EXPECT_EQ(Get32(head, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Get64(head, 20), size - 8);
  EXPECT_EQ(Get64(head, 28), data);
  EXPECT_EQ(Get64(head, 36), data / 4);
  EXPECT_EQ(Get32(head, header.size() - 4), 0xFFFFFFFFu);
  // The fade-out's gains: frame i of n gets 1000 * (n - i) / n.
  Bytes expected = added;
  for (std::uint64_t i = 0; i < 400; ++i) {
    const std::uint64_t gain = 1000 * (400 - i) / 400;
    for (int c = 0; c < 2; ++c) {
      const std::size_t at = (600 + i) * 4 + c * 2;
      const int v = static_cast<std::int16_t>(expected[at] | (expected[at + 1] << 8));
      const int faded = v * static_cast<int>(gain) / 1000;
      expected[at] = static_cast<std::uint8_t>(faded);
      expected[at + 1] = static_cast<std::uint8_t>(faded >> 8);
    }
  }
  EXPECT_EQ(ReadAt(dir / "t.wav", size - added.size(), added.size()), expected);
}

// Another program's RF64 file with true 32-bit sizes gets 0xFFFFFFFF there once
// it grows, and its ds64 holds the sizes.
TEST(Rf64Append, ASmallRf64TargetWith32BitSizes) {
  TempDir dir;
  const Format f{1, 1, 8000, 8};
  Rf64Layout layout;
  layout.dataSize = 400;
  layout.dataField = 400;
  layout.riffField = 400 + 72;
  Bytes target = Rf64Header(f, layout);
  const std::size_t headerSize = target.size();
  const Bytes data = Pattern(400);
  target.insert(target.end(), data.begin(), data.end());
  WriteFile(dir / "t.wav", target);
  WriteFile(dir / "s.wav", Canonical(f, Pattern(100, 1)));
  const RunResult r = dir.Run({"s", "t", "/a"});
  ASSERT_EQ(r.status, 0) << r.out;
  const Bytes grown = ReadFile(dir / "t.wav");
  ASSERT_EQ(grown.size(), target.size() + 100);
  EXPECT_EQ(Get32(grown, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(grown, headerSize - 4), 0xFFFFFFFFu);
  EXPECT_EQ(Get64(grown, 20), grown.size() - 8);
  EXPECT_EQ(Get64(grown, 28), 500u);
  EXPECT_EQ(Get64(grown, 36), 500u);
  Bytes expected = data;
  const Bytes more = Pattern(100, 1);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(Slice(grown, headerSize, 500), expected);
}

}  // namespace

// End-to-end: cut lists (/Cuts:FILE) and fixed-length pieces (/Split:T) of one
// source, each clip a target of its own. Every clip is compared byte for byte
// with the slice of the source it must hold, the frames worked out here in
// integers; the folder is checked to hold exactly the clips named. Refused runs
// leave no file behind; an interrupt or a full disk ends the list at the clip
// being written, whose header stays true.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/Klipster.h"
#include "support/SmallDisk.h"

using namespace ktest;

namespace {

// The source of the tables: 16-bit stereo, 8000 frames per second, 25000 frames
// (3.125 seconds).
constexpr std::uint32_t kRate = 8000;
// At 4 bytes a frame the source holds 100000 bytes of data, and frame 24999 is its last.
constexpr std::uint64_t kFrames = 25000;

// 16-bit stereo frames no two of which are alike: frame k holds k on the left
// and a multiple of it on the right.
Bytes NumberedFrames(std::uint64_t frames) {
  // The left value repeats after 65536 frames, so the upper bits of k are added on the right:
  // frame 0 is (0, 0) and frame 65536 is (0, 1). A clip that starts one frame off therefore can
  // not compare equal by chance, not even in the million frames of the interrupt test.
  Bytes b;
  b.reserve(frames * 4);
  for (std::uint64_t k = 0; k < frames; ++k) {
    Put16(b, static_cast<std::uint32_t>(k & 0xFFFF));
    Put16(b, static_cast<std::uint32_t>((k * 40503 + (k >> 16)) & 0xFFFF));
  }
  return b;
}

// Bytes of a simple generator, for the sample formats.
Bytes Noise(std::size_t n, std::uint32_t seed) {
  // Unsigned arithmetic wraps, so the same seed gives the same bytes in every run. The byte is
  // taken from bits 23 to 30 because the low bits of such a generator repeat after short cycles.
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = static_cast<std::uint8_t>(seed >> 23);
  }
  return b;
}

Format Source16() {
  // Only the rate is set. The tests that use this format count 4 bytes a frame, so they rely on
  // the defaults of Format being 16-bit stereo.
  Format f;
  f.rate = kRate;
  return f;
}

// A clip as the test expects it: the target's name and its frames of the source.
struct Clip {
  std::string name;
  // Counted in frames from 0, not in bytes; start + count is the first frame after the clip.
  std::uint64_t start;
  std::uint64_t count;
};

std::string Number(std::size_t n, std::size_t digits) {
  // Pads with zeros and does not shorten: 7 in 3 digits is "007", 1000 in 3 digits stays "1000".
  // The comparison comes before the subtraction because the sizes are unsigned and would wrap.
  std::string s = std::to_string(n);
  return std::string(digits > s.size() ? digits - s.size() : 0, '0') + s;
}

// The pieces of units / scale seconds over the source: piece i starts at the
// frame nearest to i * units * kRate / scale (halves up), the last one holds what
// is left.
std::vector<Clip> Pieces(const std::string& stem, std::uint64_t units, std::uint64_t scale, std::size_t digits) {
  // The time is passed as a fraction to stay in integers. For 0.3337 s (3337 / 10000) piece 1
  // starts at 2669.6, rounded to 2670, and piece 2 at 5339.2, rounded to 5339. Working from i
  // instead of adding 2670 twice keeps the rounding from piling up, so the lengths vary by a
  // frame: 2670, then 2669. The caller states the digits: 0.003125 s is 25 frames, which makes
  // 1000 pieces and needs 4.
  std::vector<Clip> pieces;
  for (std::uint64_t i = 0;; ++i) {
    const std::uint64_t start = (2 * i * units * kRate + scale) / (2 * scale);
    // This is the one way out of the loop, so units must be above zero; with zero the start would
    // stay at 0 for good.
    if (start >= kFrames) break;
    // The end is the start of the next piece, which leaves neither a gap nor an overlap. The last
    // piece is cut at the source's end: with 0.3 s, piece 11 starts at 24000 and keeps 1000 of its
    // 2400 frames.
    const std::uint64_t next = (2 * (i + 1) * units * kRate + scale) / (2 * scale);
    pieces.push_back(Clip{stem + "-" + Number(i + 1, digits) + ".wav", start, std::min(next, kFrames) - start});
  }
  return pieces;
}

// The regular files under the folder, by their paths inside it.
std::set<std::string> FilesIn(const fs::path& folder) {
  // Folders are left out, so the "clips" folder a test makes does not have to be expected. The
  // generic form uses "/" as the expected names do.
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).generic_string());
  return names;
}

std::size_t Count(const std::string& text, const std::string& part) {
  // The search goes on one character after each hit, so overlapping hits would be counted too; the
  // parts searched for here can not overlap themselves.
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The output names every clip on its line with its frames, then the summary.
void ExpectClipLines(const std::string& out, const std::vector<Clip>& clips) {
  // Looks for each clip's texts anywhere in the output, so it does not check their order. The
  // numbers are counted from 1 and must follow the order of the vector.
  std::uint64_t frames = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const Clip& c = clips[i];
    EXPECT_NE(out.find("clip " + std::to_string(i + 1) + ": "), std::string::npos) << c.name;
    // The second number is the end, not the last frame: a clip of 4000 frames from 4000 is printed
    // as (frames 4000 - 8000).
    EXPECT_NE(
        out.find("(frames " + std::to_string(c.start) + " - " + std::to_string(c.start + c.count) + ") -> " + c.name),
        std::string::npos)
        << c.name;
    frames += c.count;
  }
  // The searches above would not notice a line too many; the count does.
  EXPECT_EQ(Count(out, ") -> "), clips.size());
  // Two clips of 4000 and 6000 frames must give "2 of 2 clips written, 10000 frames, ".
  const std::string summary = "\n" + std::to_string(clips.size()) + " of " + std::to_string(clips.size()) +
                              " clips written, " + std::to_string(frames) + " frames, ";
  const std::size_t at = out.find(summary);
  // Stops here if the summary is missing, since the position is used to cut out the text after it.
  // The assertion leaves this helper, not the test that called it.
  ASSERT_NE(at, std::string::npos) << out;
  // hh:mm:ss.fff, then the time used.
  const std::string time = out.substr(at + summary.size(), 13);
  // The 13 characters are the 12 of the time and the line feed after it. Only the form is checked
  // here, not the duration itself.
  EXPECT_TRUE(time.size() == 13 && time[2] == ':' && time[5] == ':' && time[8] == '.' && time[12] == '\n') << time;
  // Searching from the summary on makes sure that the time used comes after it.
  EXPECT_NE(out.find("\nused time: ", at), std::string::npos) << out;
}

// ---------------------------------------------------------------------------
// Lists and pieces that are written.

struct ListCase {
  const char* name;
  std::string list;                  // the text of cuts.txt; empty: no list (/Split in the options)
  std::string stem;                  // the target as given
  std::vector<std::string> options;  // after the source and the stem
  // In the order the tool numbers them. Ranges keep the order of the list, even when they overlap
  // or repeat. Split points are sorted by time, and a piece from frame 0 is put in front if no
  // point lies there: 2.25, 0.75 and 1.5 give four clips, starting at 0, 6000, 12000 and 18000.
  std::vector<Clip> clips;
};
// A case prints as its name, which also names it.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// Holds no state; the test body makes a fresh folder for each case, so the cases can run in any
// order.
class CutListRuns : public ::testing::TestWithParam<ListCase> {};

TEST_P(CutListRuns, WritesEveryClipAsItsSliceOfTheSource) {
  const ListCase& c = GetParam();
  TempDir dir;
  const Format f = Source16();
  const Bytes data = NumberedFrames(kFrames);
  WriteFile(dir / "src.wav", Canonical(f, data));
  // Made for the rows whose stem lies in this folder: the tool refuses a target folder that does
  // not exist, as the refusal cases show.
  fs::create_directory(dir / "clips");
  std::vector<std::string> args{"src.wav", c.stem};
  if (!c.list.empty()) {
    WriteText(dir / "cuts.txt", c.list);
    args.push_back("/cuts:cuts.txt");
  }
  args.insert(args.end(), c.options.begin(), c.options.end());

  const RunResult r = dir.Run(args);
  ASSERT_EQ(r.status, 0) << r.out;
  // The whole folder is compared, so a clip too many or a temporary file left behind fails the
  // test as well as a missing clip.
  std::set<std::string> expected{"src.wav"};
  if (!c.list.empty()) expected.insert("cuts.txt");
  for (const Clip& clip : c.clips) expected.insert(clip.name);
  EXPECT_EQ(FilesIn(dir.path()), expected) << r.out;
  for (const Clip& clip : c.clips) {
    SCOPED_TRACE(clip.name);
    // Guards the table itself: a row reaching past the source would ask for a slice that the data
    // does not have.
    ASSERT_LE(clip.start + clip.count, kFrames);
    // Comparing the complete file covers the sizes in the header as well as the samples. Frames
    // become bytes by the factor 4 of 16-bit stereo.
    EXPECT_TRUE(ReadFile(dir / clip.name) == Canonical(f, Slice(data, clip.start * 4, clip.count * 4)));
  }
  ExpectClipLines(r.out, c.clips);
}

// The columns are separated by tabs, and the rows that follow it must keep the same order. Begin
// and End Time are the fourth and fifth column here; another case moves them to show that they are
// found by name.
const std::string kTableHeader =
    "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tLow Freq (Hz)\tHigh Freq (Hz)\tAnnotation\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    E2E, CutListRuns,
    ::testing::Values(
        ListCase{"AudacityRanges",
                 "0.500000\t1.000000\tintro\n"
                 "\\\t200.000000\t4000.000000\n"
                 "1.250000\t2.000000\tverse two\n"
                 "\\\t-1.000000\t-1.000000\n",
                 "take", {},
                 {{"take-001-intro.wav", 4000, 4000}, {"take-002-verse_two.wav", 10000, 6000}}},
        ListCase{"AudacityPointsSplitTheSource",
                 "0.000000\t0.000000\tstart\n"
                 "1.500000\t1.500000\tmiddle\n"
                 "\\\t0.000000\t0.000000\n"
                 "2.250000\t2.250000\t\n",
                 "take", {},
                 {{"take-001-start.wav", 0, 12000}, {"take-002-middle.wav", 12000, 6000},
                  {"take-003.wav", 18000, 7000}}},
        ListCase{"SelectionTableOneClipPerSelection",
                 kTableHeader +
                 "1\tWaveform\t1\t0.500000000\t1.000000000\t0.000\t4000.000\tbird song\n"
                 "1\tSpectrogram 1\t1\t0.500000000\t1.000000000\t0.000\t4000.000\tbird song\n"
                 "2\tWaveform\t1\t0.250000000\t2.000000000\t0.000\t4000.000\t\n"
                 "2\tSpectrogram 1\t1\t0.250000000\t2.000000000\t0.000\t4000.000\t\n"
                 "3\tWaveform\t1\t2.500000000\t3.125000000\t0.000\t0.000\tend/part\n",
                 "take", {},
                 {{"take-001-bird_song.wav", 4000, 4000}, {"take-002.wav", 2000, 14000},
                  {"take-003-end_part.wav", 20000, 5000}}},
        ListCase{"SelectionTableColumnsInAnyOrder",
                 "Annotation\tEnd Time (s)\tBegin Time (s)\n"
                 "x\t0.2\t0.1\n"
                 "\t3\t2.5\n",
                 "take", {},
                 {{"take-001-x.wav", 800, 800}, {"take-002.wav", 20000, 4000}}},
        ListCase{"SelectionTableOfPoints",
                 "Selection\tBegin Time (s)\tEnd Time (s)\tAnnotation\n"
                 "1\t1.0\t1.0\tB\n"
                 "1\t1.0\t1.0\tB\n",
                 "take", {},
                 {{"take-001.wav", 0, 8000}, {"take-002-B.wav", 8000, 17000}}},
        ListCase{"Commas",
                 "0.5,1.0,first\n"
                 "0:00:01.25,0:00:02,a,b\n",
                 "take", {},
                 {{"take-001-first.wav", 4000, 4000}, {"take-002-a_b.wav", 10000, 6000}}},
        ListCase{"Blanks",
                 "  0.5   1.0   my  label\n"
                 "0:01 0:02.5\n",
                 "take", {},
                 {{"take-001-my__label.wav", 4000, 4000}, {"take-002.wav", 8000, 12000}}},
        ListCase{"CommentsAndEmptyLines",
                 "# the takes\n"
                 "\n"
                 "0.5\t1.0\n"
                 "   \n"
                 "#1\t2\n"
                 "\t \n"
                 "2\t2.5\tlast\n",
                 "take", {},
                 {{"take-001.wav", 4000, 4000}, {"take-002-last.wav", 16000, 4000}}},
        ListCase{"CrLfAndByteOrderMark",
                 "\xEF\xBB\xBF" "0.5\t1.0\tx\r\n"
                 "1\t2\r\n"
                 "\r\n",
                 "take", {},
                 {{"take-001-x.wav", 4000, 4000}, {"take-002.wav", 8000, 8000}}},
        ListCase{"CrLfAndByteOrderMarkBeforeATable",
                 "\xEF\xBB\xBF" "Selection\tBegin Time (s)\tEnd Time (s)\tAnnotation\r\n"
                 "1\t0.5\t1\tone\r\n",
                 "take", {},
                 {{"take-001-one.wav", 4000, 4000}}},
        ListCase{"LinesAcrossTheReadBufferAndNoLastLineFeed",
                 "#" + std::string(65530, 'x') + "\n"
                 "0.5\t1.0\tacross\n"
                 "#" + std::string(65000, 'y') + "\n"
                 "1\t2",
                 "take", {},
                 {{"take-001-across.wav", 4000, 4000}, {"take-002.wav", 8000, 8000}}},
        ListCase{"UnsafeLabels",
                 "0.1 0.2 a/b:c*d\n"
                 "0.2 0.3 caf\xC3\xA9\n"
                 "0.3 0.4 ..\n"
                 "0.4 0.5 .\n"
                 "0.5 0.6 " + std::string(150, 'x') + "\n"
                 "0.6\t0.7\t../../etc\n"
                 "0.7\t0.8\t.hidden\n",
                 "take", {},
                 {{"take-001-a_b_c_d.wav", 800, 800}, {"take-002-caf__.wav", 1600, 800},
                  {"take-003-__.wav", 2400, 800}, {"take-004-_.wav", 3200, 800},
                  {"take-005-" + std::string(100, 'x') + ".wav", 4000, 800},
                  {"take-006-.._.._etc.wav", 4800, 800}, {"take-007-.hidden.wav", 5600, 800}}},
        ListCase{"OverlappingAndUnorderedInListOrder",
                 "2 3\n"
                 "0 2.5\n"
                 "1 1.5\n"
                 "2 3\n",
                 "take", {},
                 {{"take-001.wav", 16000, 8000}, {"take-002.wav", 0, 20000}, {"take-003.wav", 8000, 4000},
                  {"take-004.wav", 16000, 8000}}},
        ListCase{"SplitPointsInAnyOrderNameThePiecesTheyStart",
                 "2.25\n"
                 "0.75 0.75 A\n"
                 "1.5\t1.5\tB\n",
                 "take", {},
                 {{"take-001.wav", 0, 6000}, {"take-002-A.wav", 6000, 6000}, {"take-003-B.wav", 12000, 6000},
                  {"take-004.wav", 18000, 7000}}},
        ListCase{"SplitPointAtTheLastFrame",
                 "3.124875\n",
                 "take", {},
                 {{"take-001.wav", 0, 24999}, {"take-002.wav", 24999, 1}}},
        ListCase{"DecimalsReadExactly",
                 "0.3 0.9\n"
                 "0.7 2.1\n",
                 "take", {},
                 {{"take-001.wav", 2400, 4800}, {"take-002.wav", 5600, 11200}}},
        ListCase{"OneFrameClips",
                 "0.0001 0.0002\n"
                 "1 1.000125\n"
                 "3.124875 3.125\n",
                 "take", {},
                 {{"take-001.wav", 1, 1}, {"take-002.wav", 8000, 1}, {"take-003.wav", 24999, 1}}},
        ListCase{"EndPastTheSourceEndCopiesToTheEnd",
                 "2.9 10\n",
                 "take", {},
                 {{"take-001.wav", 23200, 1800}}},
        ListCase{"StemLosesItsWavExtension",
                 "0.5 1\n",
                 "take.wav", {},
                 {{"take-001.wav", 4000, 4000}}},
        ListCase{"StemEndingInASlashNamesTheFolder",
                 "0.5 1 a\n"
                 "1 2\n",
                 "clips/", {},
                 {{"clips/001-a.wav", 4000, 4000}, {"clips/002.wav", 8000, 8000}}},
        ListCase{"StemInAFolder",
                 "0.5 1\n",
                 "clips/take", {},
                 {{"clips/take-001.wav", 4000, 4000}}},
        ListCase{"AsynchronousWithAnOddBuffer",
                 "0.5 1\n"
                 "0 3.125\n",
                 "take", {"/async", "/buffer:1001"},
                 {{"take-001.wav", 4000, 4000}, {"take-002.wav", 0, 25000}}},
        ListCase{"SplitTenthsArePiecesOfWholeFrames",
                 "", "piece", {"/split:0.3"},
                 Pieces("piece", 3, 10, 3)},
        ListCase{"SplitThatDividesNoFrame",
                 "", "piece", {"/split:0.3337"},
                 Pieces("piece", 3337, 10000, 3)},
        ListCase{"SplitLongerThanTheSource",
                 "", "piece", {"/split:1:00"},
                 {{"piece-001.wav", 0, 25000}}},
        ListCase{"SplitAsynchronousIntoAFolder",
                 "", "clips/", {"/split:0.7", "/async", "/buffer:999"},
                 {{"clips/001.wav", 0, 5600}, {"clips/002.wav", 5600, 5600}, {"clips/003.wav", 11200, 5600},
                  {"clips/004.wav", 16800, 5600}, {"clips/005.wav", 22400, 2600}}},
        ListCase{"SplitIntoAThousandPiecesOfFourDigits",
                 "", "p", {"/split:0.003125"},
                 Pieces("p", 3125, 1000000, 4)}),
    ::testing::PrintToStringParamName());
// clang-format on

TEST(CutListTargets, ExistingTargetsAreReplacedWithO) {
  TempDir dir;
  const Format f = Source16();
  const Bytes data = NumberedFrames(kFrames);
  WriteFile(dir / "src.wav", Canonical(f, data));
  WriteText(dir / "cuts.txt", "0.5 1\n1 1.25 b\n");
  WriteFile(dir / "take-001.wav", Canonical(f, Noise(400000, 1)));  // longer than the clip
  WriteFile(dir / "take-002-b.wav", Bytes{1, 2, 3});

  // Without /o the run must stop at the first target that exists, before any clip is written. The
  // comparison of the whole output shows that no clip line was printed first.
  RunResult r = dir.Run({"src.wav", "take", "/cuts:cuts.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "file take-001.wav already exists\n");
  EXPECT_EQ(ReadFile(dir / "take-002-b.wav"), (Bytes{1, 2, 3}));

  r = dir.Run({"src.wav", "take", "/cuts:cuts.txt", "/o"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The old file held 400000 bytes of data and the clip holds 16000, so the comparison fails if
  // the target is overwritten from the start without being cut to its new length.
  EXPECT_TRUE(ReadFile(dir / "take-001.wav") == Canonical(f, Slice(data, 4000 * 4, 4000 * 4)));
  EXPECT_TRUE(ReadFile(dir / "take-002-b.wav") == Canonical(f, Slice(data, 8000 * 4, 2000 * 4)));
}

// ---------------------------------------------------------------------------
// Refusals: status 1, the message, and not one file more or changed.

struct RefusalCase {
  const char* name;
  std::string list;                        // the text of cuts.txt, or empty for none
  std::vector<std::string> args;           // the whole command line
  // Compared for equality, so a refused run may print nothing but this.
  std::string out;                         // the whole output
  // The default lets a row leave the field out; most refusals need no file beforehand.
  std::vector<std::string> existing = {};  // files there before the run
};
// A case prints as its name, which also names it.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// A refusal found in the command line is followed by the usage hint. One that comes from the list,
// the source or the folders, such as a bad time in cuts.txt, is printed without it.
std::string OfTheLine(const std::string& message) { return message + "\nklipster --help shows the usage\n"; }

const std::vector<std::string> kCuts{"src.wav", "take", "/cuts:cuts.txt"};

std::vector<std::string> CutsWith(std::vector<std::string> more) {
  // Works on a copy, so the shared line stays the same for the other rows; the extra options go
  // after /cuts.
  std::vector<std::string> args = kCuts;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class CutListRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CutListRefusals, RefuseWithTheMessageAndWriteNothing) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "src.wav", Canonical(Source16(), NumberedFrames(kFrames)));
  if (!c.list.empty()) WriteText(dir / "cuts.txt", c.list);
  for (const std::string& name : c.existing) WriteText(dir / name, "was here");
  // Taken after the existing files are written and before the run, so that the second listing can
  // differ only by what the run did.
  const std::set<std::string> before = FilesIn(dir.path());

  const RunResult r = dir.Run(c.args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(FilesIn(dir.path()), before);
  // The listing compares names alone; reading the text again shows that a file already there was
  // not emptied or replaced.
  for (const std::string& name : c.existing) EXPECT_EQ(ReadText(dir / name), "was here") << name;
}

// 25000 frames at 8000 per second are 3.125 seconds, and a start at exactly that time is refused,
// since frame 25000 is the first one the source does not have.
const std::string kPastTheEnd = " lies at or past the end of file src.wav, which holds 25000 frames\n";
const std::string kEitherOr = ": a list holds either ranges or split points\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    E2E, CutListRefusals,
    ::testing::Values(
        RefusalCase{"LineThatIsNoTime",              "0.5 1.0\nabc 2\n",         kCuts, "cuts.txt:2: invalid time \"abc\"\n"},
        RefusalCase{"EndThatIsNoTime",               "0.5\t1.x\n",               kCuts, "cuts.txt:1: Error in 1.x\n"},
        RefusalCase{"LabelWhereTheEndBelongs",       "0.5 later\n",              kCuts, "cuts.txt:1: invalid time \"later\"\n"},
        RefusalCase{"SecondsPast59",                 "1:75 2\n",                 kCuts, "cuts.txt:1: ss value > as 59 in 1:75\n"},
        RefusalCase{"TooManyColons",                 "0 1\n1::2 3\n",            kCuts, "cuts.txt:2: too many ':' in 1::2\n"},
        RefusalCase{"NegativeTime",                  "-1 2\n",                   kCuts, "cuts.txt:1: invalid time \"-1\"\n"},
        RefusalCase{"EmptyStartBeforeAComma",        ",1.0\n",                   kCuts, "cuts.txt:1: invalid time \"\"\n"},
        RefusalCase{"EmptyStartBeforeATab",          "0.5,1\n\t1.0\tx\n",        kCuts, "cuts.txt:2: invalid time \"\"\n"},
        RefusalCase{"LinesCountedWithSkippedOnes",   "# c\n\n\\\tx\n0.5 x\n",    kCuts, "cuts.txt:4: invalid time \"x\"\n"},
        RefusalCase{"LinesCountedAcrossTheReadBuffer", "#" + std::string(65530, 'x') + "\n0.5 1\n1 x", kCuts,
                    "cuts.txt:3: invalid time \"x\"\n"},
        RefusalCase{"LinesCountedWithCrLf",          "# c\r\n\r\n0.5 1\r\n1 0.5\r\n", kCuts, "cuts.txt:4: end 0.5 lies before start 1\n"},
        RefusalCase{"EndBeforeStart",                "1.0,0.5\n",                kCuts, "cuts.txt:1: end 0.5 lies before start 1.0\n"},
        RefusalCase{"ClipWithoutFrames",             "0.0001 0.00012\n",         kCuts, "cuts.txt:1: the clip has no frames at 8000 frames per second\n"},
        RefusalCase{"StartAtTheEnd",                 "0.5 1\n3.125 4\n",         kCuts, "cuts.txt:2: start 00:00:03.125" + kPastTheEnd},
        RefusalCase{"StartPastTheEnd",               "0:00:10 0:00:11\n",        kCuts, "cuts.txt:1: start 00:00:10.000" + kPastTheEnd},
        RefusalCase{"PointAtTheEnd",                 "1\n3.125\n",               kCuts, "cuts.txt:2: start 00:00:03.125" + kPastTheEnd},
        RefusalCase{"PointAmongRanges",              "0.5 1\n1.5\n",             kCuts, "cuts.txt:2: a point among ranges" + kEitherOr},
        RefusalCase{"RangeAmongPoints",              "0.5\n1.5 1.5\n1 2\n",      kCuts, "cuts.txt:3: a range among points" + kEitherOr},
        RefusalCase{"TwoPointsOnOneFrame",           "1\n2\n1.00001\n",          kCuts, "cuts.txt:3: the piece this point starts has no frames\n"},
        RefusalCase{"TwoPointsAtTheStart",           "0\n0.00001 0.00001 b\n1\n", kCuts, "cuts.txt:2: the piece this point starts has no frames\n"},
        RefusalCase{"TableRowWithoutItsTimes",       "Selection\tBegin Time (s)\tEnd Time (s)\n1\t0.5\n", kCuts,
                    "cuts.txt:2: no Begin Time (s) or End Time (s) in this line\n"},
        RefusalCase{"TableTimeThatIsNoTime",         "Begin Time (s)\tEnd Time (s)\n0.5\tlater\n", kCuts,
                    "cuts.txt:2: invalid time \"later\"\n"},
        RefusalCase{"ListWithoutClips",              "# nothing\n\n   \n",       kCuts, "cuts.txt: holds no clips\n"},
        RefusalCase{"ListThatDoesNotExist",          "",                         kCuts,
                    "can not open file cuts.txt, rc = 110 (No such file or directory)\n"},
        RefusalCase{"TargetThatExists",              "0.5 1\n1 2\n2 3 c\n",      kCuts, "file take-003-c.wav already exists\n",
                    {"take-003-c.wav"}},
        RefusalCase{"FolderThatDoesNotExist",        "0.5 1\n",                  {"src.wav", "none/take", "/cuts:cuts.txt"},
                    "folder none/ not exists\n"},
        RefusalCase{"FolderStemThatDoesNotExist",    "0.5 1\n",                  {"src.wav", "none/", "/cuts:cuts.txt"},
                    "folder none/ not exists\n"},
        RefusalCase{"FolderStemThatIsAFile",         "0.5 1\n",                  {"src.wav", "cuts.txt/", "/cuts:cuts.txt"},
                    "folder cuts.txt/ not exists\n"},
        RefusalCase{"CutsAndSplit",                  "0.5 1\n",                  CutsWith({"/split:1"}),
                    OfTheLine("/Cuts and /Split can not be given together")},
        RefusalCase{"CutsWithARangeOption",          "0.5 1\n",                  CutsWith({"/st:1"}),
                    OfTheLine("/Cuts and /Split take no range options and no braces")},
        RefusalCase{"CutsWithAByteRange",            "0.5 1\n",                  CutsWith({"/cb:400"}),
                    OfTheLine("/Cuts and /Split take no range options and no braces")},
        RefusalCase{"CutsWithBraces",                "0.5 1\n",                  {"{", "src.wav", "}", "take", "/cuts:cuts.txt"},
                    OfTheLine("/Cuts and /Split take no range options and no braces")},
        RefusalCase{"CutsWithAppend",                "0.5 1\n",                  CutsWith({"/a"}),
                    OfTheLine("/a can not be given with /Cuts or /Split")},
        RefusalCase{"CutsOfTwoSources",              "0.5 1\n",                  {"src.wav", "+", "src.wav", "take", "/cuts:cuts.txt"},
                    OfTheLine("/Cuts and /Split take exactly one source")},
        RefusalCase{"CutsWithoutATarget",            "0.5 1\n",                  {"src.wav", "/cuts:cuts.txt"},
                    OfTheLine("no target file specified")},
        RefusalCase{"SplitOfNoFrames",               "",                         {"src.wav", "p", "/split:0.0001"},
                    "split time 0.0001 gives no frames in file src.wav\n"},
        RefusalCase{"SplitOfZero",                   "",                         {"src.wav", "p", "/split:0:00.000"},
                    "split time 0:00.000 gives no frames in file src.wav\n"},
        RefusalCase{"SplitThatIsNoTime",             "",                         {"src.wav", "p", "/split:1,5"},
                    OfTheLine("invalid time \"1,5\"")},
        RefusalCase{"SplitWithARangeOption",         "",                         {"src.wav", "p", "/split:1", "/cs:100"},
                    OfTheLine("/Cuts and /Split take no range options and no braces")},
        RefusalCase{"SplitWithAppend",               "",                         {"src.wav", "p", "/split:1", "/a"},
                    OfTheLine("/a can not be given with /Cuts or /Split")},
        RefusalCase{"SplitTargetThatExists",         "",                         {"src.wav", "p", "/split:1"},
                    "file p-004.wav already exists\n", {"p-004.wav"}}),
    ::testing::PrintToStringParamName());
// clang-format on

// ---------------------------------------------------------------------------
// A list ended from outside: the clips before are complete, the one being
// written holds a prefix of its slice under a true header, none after it exists.

struct SignalCase {
  // Used twice: as the name of the case and, after "kill -", as the signal sent by the shell. It
  // must therefore be a name that kill knows, without "SIG".
  const char* name;
  int number;
};
// A case prints as its name, which also names it.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class CutListInterrupt : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CutListInterrupt, EndsAtTheClipBeingWritten) {
  TempDir dir;
  const Format f = Source16();
  // The clips from c on ask for 200 seconds, more than the source has, so they would run to its
  // end: 4 MiB each, written a frame at a time. That leaves time for the signal to arrive within
  // clip c.
  const std::uint64_t frames = 1 << 20;  // 131.072 seconds
  const Bytes data = NumberedFrames(frames);
  WriteFile(dir / "src.wav", Canonical(f, data));
  WriteText(dir / "cuts.txt", "0 1 a\n1 2 b\n0 200 c\n0 200 d\n0 200 e\n0 200 f\n");
  // One-frame buffers make every clip slow; the signal goes out once the third
  // clip holds a few thousand bytes.
  const std::string command =
      ShellQuote(KLIPSTER_BIN) +
      " src.wav take /cuts:cuts.txt /buffer:1 >run.txt 2>&1 </dev/null & pid=$!; i=0; "
      "while [ $i -lt 6000 ] && [ \"$(stat -c %s take-003-c.wav 2>/dev/null || echo 0)\" -le 4140 ]; do "
      "sleep 0.01; i=$((i+1)); done; kill -" +
      std::string(GetParam().name) + " $pid; wait $pid; echo $? >status.txt";
  // The loop waits until the third target is larger than 4140 bytes, the 44 of its header and 4096
  // of data; a file not there yet counts as 0. It gives up after 6000 rounds of 10 ms and sends
  // the signal anyway, so a hung run ends in failed checks. As the shell waits for the program
  // before it writes status.txt, the files are final when this call returns.
  dir.Shell(command);
  const std::string out = ReadText(dir / "run.txt");
  // A run ended by a signal is expected to give 128 plus its number: 130 for INT and 143 for TERM.
  EXPECT_EQ(std::stoi(ReadText(dir / "status.txt")), 128 + GetParam().number) << out;
  EXPECT_NE(out.find("\nprogram terminated\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n2 of 6 clips written, take-003-c.wav holds what was copied until the interrupt\n"),
            std::string::npos)
      << out;
  // The closing lines of a finished list must be missing here; the count of clips is given in the
  // message about the interrupt instead.
  EXPECT_EQ(out.find("used time"), std::string::npos) << out;

  // run.txt and status.txt are written by the shell command, not by the tool. The clips d to f
  // must not exist, not even as empty files.
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"src.wav", "cuts.txt", "run.txt", "status.txt",
                                                        "take-001-a.wav", "take-002-b.wav", "take-003-c.wav"}));
  EXPECT_TRUE(ReadFile(dir / "take-001-a.wav") == Canonical(f, Slice(data, 0, 8000 * 4)));
  EXPECT_TRUE(ReadFile(dir / "take-002-b.wav") == Canonical(f, Slice(data, 8000 * 4, 8000 * 4)));
  const Bytes third = ReadFile(dir / "take-003-c.wav");
  // The checks below subtract the header length from the file size, which makes sense only if the
  // header is there and agrees with it.
  ASSERT_TRUE(HeaderMatchesLength(third)) << "size " << third.size() << ", data size " << Get32(third, 40);
  // These 28 bytes run from "WAVE" to the end of the format body at offset 36. The RIFF size
  // before them and the data size after them depend on how far the copy came, so they are left
  // out.
  EXPECT_EQ(Slice(third, 8, 28), Slice(Header(f, 0), 8, 28)) << "the format of the source";
  const std::size_t n = third.size() - 44;
  EXPECT_EQ(n % 4, 0u);
  // Follows from the wait in the shell: the signal was not sent before more than 4096 bytes of
  // data were in the file.
  EXPECT_GT(n, 4096u);
  // If the whole source had been copied, the signal came too late and the test would have shown
  // nothing.
  ASSERT_LT(n, data.size());
  // Clip c starts at frame 0, so its data must equal the beginning of the source's.
  EXPECT_TRUE(Slice(third, 44, n) == Slice(data, 0, n));
  EXPECT_EQ(ReadFile(dir / "src.wav").size(), data.size() + 44);
}

INSTANTIATE_TEST_SUITE_P(E2E, CutListInterrupt, ::testing::Values(SignalCase{"INT", 2}, SignalCase{"TERM", 15}),
                         ::testing::PrintToStringParamName());

// A full disk ends the list at the clip whose write failed: its header is true,
// the clips before it are complete, none after it is made.
using CutListDiskFull = SmallDisk;

// The fixture provides the folder "small", where space is limited. The source and the list lie
// outside it, so that the clips alone use up the space.
TEST_F(CutListDiskFull, EndsTheListAtTheClipThatDidNotFit) {
  const Format f = Source16();
  const Bytes data = NumberedFrames(kFrames);  // 100000 bytes: two clips fit
  WriteFile(dir / "src.wav", Canonical(f, data));
  WriteText(dir / "cuts.txt", "0 3.125 a\n0 3.125 b\n0 3.125 c\n0 3.125 d\n");
  // A buffer of 4000 bytes is 1000 frames, so a clip takes 25 writes and the third one can fail
  // part way, after some of its data is stored.
  const RunResult r = dir.Run({"src.wav", "small/take", "/cuts:cuts.txt", "/buffer:4000"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("\nWriteError 112 (No space left on device), "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Bytes written\nDisk Full\n"), std::string::npos) << r.out;
  // The clip that failed is not counted, although its file holds data: 2 x 25000 frames are 6.25
  // seconds.
  EXPECT_NE(r.out.find("\n2 of 4 clips written, 50000 frames, 00:00:06.250\n"), std::string::npos) << r.out;
  // The line of the fourth clip must be missing: the list ends with the failed clip and does not
  // try the next.
  EXPECT_EQ(r.out.find("-> small/take-004-d.wav"), std::string::npos) << r.out;

  EXPECT_EQ(FilesIn(dir / "small"), (std::set<std::string>{"take-001-a.wav", "take-002-b.wav", "take-003-c.wav"}));
  EXPECT_TRUE(ReadFile(dir / "small" / "take-001-a.wav") == Canonical(f, data));
  EXPECT_TRUE(ReadFile(dir / "small" / "take-002-b.wav") == Canonical(f, data));
  const Bytes third = ReadFile(dir / "small" / "take-003-c.wav");
  ASSERT_TRUE(HeaderMatchesLength(third)) << "size " << third.size() << ", data size " << Get32(third, 40);
  const std::size_t n = third.size() - 44;
  EXPECT_EQ(n % 4, 0u);
  // Smaller than the source's data, or the clip would have fitted and the error would have come
  // from elsewhere.
  ASSERT_LT(n, data.size());
  EXPECT_TRUE(Slice(third, 44, n) == Slice(data, 0, n));
}

// ---------------------------------------------------------------------------
// Sample formats and fades: every clip of a list holds the bytes of its slice,
// and with /fi and /fo the bytes a one-clip run of the same range gives.

struct SourceCase {
  const char* name;
  Format format;
  // Chooses the header the source is written with, and with it the header that the clips must
  // have.
  bool extensible;
};
// A case prints as its name, which also names it.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class CutListFormats : public ::testing::TestWithParam<SourceCase> {
protected:
  // Writes the source and derives from it what SliceTarget and the fade test need. The data comes
  // first, since the file is built from it, and the format body before the header length, which is
  // worked out from it.
  void SetUp() override {
    const Format& f = GetParam().format;
    data = Noise(kFrames * f.blockAlign(), 7 + f.bits);
    const Bytes file = GetParam().extensible ? Extensible(f, data, f.bits, 0x3F) : Canonical(f, data);
    WriteFile(dir / "src.wav", file);
    // The body begins at offset 20, after 12 bytes of RIFF header and 8 of chunk header; the
    // extensible form is 40 bytes long. It is cut from the file because the clips must carry the
    // same bytes.
    fmt = GetParam().extensible ? Slice(file, 20, 40) : FmtBody(f);
    // Measured on a header for no data, as the length depends on the format and not on the amount
    // of data. It is not 44 for all of these formats.
    headerLength = TargetHeaderFor(fmt, 0).size();
  }
  // The target of frames [start, start + count): the canonical one for integer
  // PCM, the source's own "fmt " (and a fact count) for extensible and float.
  Bytes SliceTarget(std::uint64_t start, std::uint64_t count) const {
    const Format& f = GetParam().format;
    Bytes target = TargetHeaderFor(fmt, static_cast<std::uint32_t>(count * f.blockAlign()));
    const Bytes slice = Slice(data, start * f.blockAlign(), count * f.blockAlign());
    target.insert(target.end(), slice.begin(), slice.end());
    return target;
  }
  TempDir dir;
  Bytes data;
  Bytes fmt;  // the body of the source's "fmt "
  std::size_t headerLength = 0;
};

TEST_P(CutListFormats, ClipsHoldTheirSlices) {
  // Three points give four pieces. In frames they are 12000, 2000 and 24999, so the pieces start
  // at 0, 2000, 12000 and 24999; the label x goes with the piece that starts at 2000, the second
  // in time as well as in the list.
  WriteText(dir / "cuts.txt", "1.5\n0.25 0.25 x\n3.124875\n");
  const RunResult r = dir.Run({"src.wav", "take", "/cuts:cuts.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"src.wav", "cuts.txt", "take-001.wav", "take-002-x.wav",
                                                        "take-003.wav", "take-004.wav"}));
  EXPECT_TRUE(ReadFile(dir / "take-001.wav") == SliceTarget(0, 2000));
  EXPECT_TRUE(ReadFile(dir / "take-002-x.wav") == SliceTarget(2000, 10000));
  EXPECT_TRUE(ReadFile(dir / "take-003.wav") == SliceTarget(12000, 12999));
  EXPECT_TRUE(ReadFile(dir / "take-004.wav") == SliceTarget(24999, 1));

  // 1001 bytes are no whole number of frames for the formats with more than one byte a frame, and
  // the clips must be exact all the same. 1.1 seconds are 8800 frames, which leaves 7400 for the
  // third piece.
  const RunResult s = dir.Run({"src.wav", "p", "/split:1.1", "/async", "/buffer:1001"});
  ASSERT_EQ(s.status, 0) << s.out;
  EXPECT_TRUE(ReadFile(dir / "p-001.wav") == SliceTarget(0, 8800));
  EXPECT_TRUE(ReadFile(dir / "p-002.wav") == SliceTarget(8800, 8800));
  EXPECT_TRUE(ReadFile(dir / "p-003.wav") == SliceTarget(17600, 7400));
  EXPECT_FALSE(fs::exists(dir / "p-004.wav"));
}

TEST_P(CutListFormats, FadesEveryClipAsAOneClipRunDoes) {
  const std::size_t blockAlign = GetParam().format.blockAlign();
  // A clip shorter than a fade is faded over its whole length, as a one-clip run
  // with fades of its length, and its line says so; a clip whose end lies past
  // the source's is cut to it and said. Neither is an error.
  WriteText(dir / "cuts.txt", "0 0.5\n0.5 0.55 short\n1 2.5\n2.9 4\n");
  const std::vector<std::string> fades{"/fi:0.1", "/fo:0.2"};  // 800 and 1600 frames
  // Pairs a clip of the list with the fades that a single run needs for the same result; they
  // differ from those of the list where a clip is shorter than the fade.
  struct Faded {
    Clip clip;
    std::vector<std::string> fades;  // of the one-clip run that gives the same target
  };
  // Filled one by one: GCC's Release inlining warns of uninitialized strings in
  // a braced list of these.
  std::vector<Faded> clips;
  clips.push_back(Faded{Clip{"take-001.wav", 0, 4000}, fades});
  // 0.5 to 0.55 seconds are 400 frames, fewer than the 800 and 1600 of the fades, so both shrink
  // to the 0.05 seconds of the clip.
  clips.push_back(Faded{Clip{"take-002-short.wav", 4000, 400}, {"/fi:0.05", "/fo:0.05"}});
  clips.push_back(Faded{Clip{"take-003.wav", 8000, 12000}, fades});
  // Longer than either fade, so neither is shortened, but 800 + 1600 is more than its 1800 frames:
  // this clip also covers fades that overlap.
  clips.push_back(Faded{Clip{"take-004.wav", 23200, 1800}, fades});
  std::vector<std::string> args{"src.wav", "take", "/cuts:cuts.txt"};
  args.insert(args.end(), fades.begin(), fades.end());
  const RunResult r = dir.Run(args);
  EXPECT_EQ(r.status, 0) << r.out;
  ExpectClipLines(r.out, {clips[0].clip, clips[1].clip, clips[2].clip, clips[3].clip});
  // The three positions and the next clip's line are compared as a chain. A missing text gives the
  // largest position there is, which breaks one of the comparisons, so no separate check for
  // presence is needed.
  const std::size_t shortLine = r.out.find("-> take-002-short.wav");
  const std::size_t fadeInLine = r.out.find("\rclip 2 is shorter than the fade-in: faded over its 400 frames");
  const std::size_t fadeOutLine = r.out.find("\rclip 2 is shorter than the fade-out: faded over its 400 frames");
  EXPECT_LT(shortLine, fadeInLine) << r.out;
  EXPECT_LT(fadeInLine, fadeOutLine) << r.out;
  EXPECT_GT(r.out.find("-> take-003.wav"), fadeOutLine) << r.out;
  // Only clip 2 may be reported, once for each fade; clip 4 is cut at the source's end but is
  // still longer than both.
  EXPECT_EQ(Count(r.out, "is shorter than"), 2u) << r.out;
  EXPECT_NE(r.out.find("-> take-004.wav\nclip 4 ends past the end of the source: cut to 00:00:03.125\n"),
            std::string::npos)
      << r.out;

  // The pieces of /Split, the last one shorter than the others.
  const std::vector<std::string> pieceFades{"/fi:0.05", "/fo:0.1"};
  // 1.5 seconds are 12000 frames, so the last piece has 1000. It is longer than each fade, 400 and
  // 800 frames, but shorter than both together.
  const RunResult s = dir.Run({"src.wav", "p", "/split:1.5", pieceFades[0], pieceFades[1]});
  ASSERT_EQ(s.status, 0) << s.out;
  std::vector<Faded> pieces;
  pieces.push_back(Faded{Clip{"p-001.wav", 0, 12000}, pieceFades});
  pieces.push_back(Faded{Clip{"p-002.wav", 12000, 12000}, pieceFades});
  pieces.push_back(Faded{Clip{"p-003.wav", 24000, 1000}, pieceFades});

  const auto expectAsOneClipRun = [&](const Faded& f) {
    SCOPED_TRACE(f.clip.name);
    // The same frames are asked for through /ss and /cs, which avoids any rounding of times. /o is
    // needed because one.wav is written again for every clip.
    std::vector<std::string> one{"src.wav", "one.wav", "/o", "/ss:" + std::to_string(f.clip.start),
                                 "/cs:" + std::to_string(f.clip.count)};
    one.insert(one.end(), f.fades.begin(), f.fades.end());
    const RunResult o = dir.Run(one);
    EXPECT_EQ(o.status, 0) << o.out;
    const Bytes clip = ReadFile(dir / f.clip.name);
    EXPECT_TRUE(clip == ReadFile(dir / "one.wav"));
    // Two empty or equally shortened files would compare equal; the size rules that out.
    EXPECT_EQ(clip.size(), headerLength + f.clip.count * blockAlign);
  };
  for (const Faded& f : clips) expectAsOneClipRun(f);
  for (const Faded& f : pieces) expectAsOneClipRun(f);
  // The fades changed the ends of the clips and nothing between them.
  const auto middle = [&](const Bytes& target) {
    // Takes frames 2000 to 7999 of a clip of 12000. The fade-in ends at 800 and the fade-out
    // starts at 10400, so neither may touch this part.
    return Slice(target, headerLength + 2000 * blockAlign, 6000 * blockAlign);
  };
  // Without this, a tool that ignored the fades in both kinds of run would pass the comparisons
  // above.
  EXPECT_FALSE(ReadFile(dir / "take-003.wav") == SliceTarget(8000, 12000));
  EXPECT_TRUE(middle(ReadFile(dir / "take-003.wav")) == middle(SliceTarget(8000, 12000)));
  EXPECT_FALSE(ReadFile(dir / "p-003.wav") == SliceTarget(24000, 1000));
  EXPECT_FALSE(ReadFile(dir / "take-002-short.wav") == SliceTarget(4000, 400));
}

Format FormatOf(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
  // The tag is 1 for integer PCM and 3 for floating point. The rate is the one used in the tables,
  // so that the frame numbers in the tests hold for all of the formats.
  Format f;
  f.formatTag = tag;
  f.channels = channels;
  f.rate = kRate;
  f.bits = bits;
  return f;
}

// The frame sizes are 1, 4, 6, 18 and 8 bytes, which shows up any place where a time is turned
// into bytes with a fixed factor.
INSTANTIATE_TEST_SUITE_P(E2E, CutListFormats,
                         ::testing::Values(SourceCase{"Pcm8Mono", FormatOf(1, 1, 8), false},
                                           SourceCase{"Pcm16Stereo", FormatOf(1, 2, 16), false},
                                           SourceCase{"Pcm24Stereo", FormatOf(1, 2, 24), false},
                                           SourceCase{"Pcm24ExtensibleSixChannels", FormatOf(1, 6, 24), true},
                                           SourceCase{"Float32Stereo", FormatOf(3, 2, 32), false}),
                         ::testing::PrintToStringParamName());

}  // namespace

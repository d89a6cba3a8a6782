// End-to-end: cut lists that are a WAV file's own markers or a CD cue sheet.
// Every clip is compared byte for byte with the slice of the source it must
// hold, the frames worked out here; the folder is checked to hold exactly the
// clips named, in both copy modes. The marker file is often the source itself;
// a cue sheet's FILE line may name another file, and a sheet may come through a
// pipe. Refused runs write nothing.
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/Klipster.h"
#include "support/RiffChunks.h"

using namespace ktest;

namespace {

// 16-bit stereo at 44100 frames per second, five seconds.
constexpr std::uint32_t kRate = 44100;
constexpr std::uint64_t kFrames = 5 * kRate;

Format Stereo() {
  Format f;
  f.rate = kRate;
  return f;
}

// Frames no two of which are alike: frame k holds k as 32 bits over its two
// channels.
Bytes CountedFrames(std::uint64_t frames) {
  Bytes b;
  b.reserve(frames * 4);
  for (std::uint64_t k = 0; k < frames; ++k) Put32(b, static_cast<std::uint32_t>(k * 2654435761u));
  return b;
}

// The frame of mm:ss:ff, halves up.
std::uint64_t Msf(std::uint64_t mm, std::uint64_t ss, std::uint64_t ff) {
  return (mm * 60 + ss) * kRate + (2 * ff * kRate + 75) / 150;
}

struct Clip {
  std::string name;
  std::uint64_t start;
  std::uint64_t count;
};

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).generic_string());
  return names;
}

// A take as a recorder leaves it: its samples, then its markers.
Bytes Take(const Bytes& data, const std::vector<Chunk>& markers) {
  std::vector<Chunk> chunks{{"fmt ", FmtBody(Stereo())}, {"data", data}};
  chunks.insert(chunks.end(), markers.begin(), markers.end());
  return Riff(chunks);
}

class MarkerAndSheetRuns : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override { fs::create_directory(dir / "clips"); }

  // Runs klipster on the source with the options and the copy mode of the
  // parameter; expects status 0, the files given and nothing else, and every clip
  // the canonical file of its slice with a line that names its frames.
  std::string RunAndCompare(std::vector<std::string> args, const std::set<std::string>& others,
                            const std::vector<Clip>& clips, const std::string& input = "") const {
    if (*GetParam() != '\0') args.push_back(GetParam());
    const RunResult r = dir.Run(args, input);
    EXPECT_EQ(r.status, 0) << r.out;
    std::set<std::string> expected = others;
    for (const Clip& c : clips) expected.insert(c.name);
    EXPECT_EQ(FilesIn(dir.path()), expected) << r.out;
    for (const Clip& c : clips) {
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(ReadFile(dir / c.name) == Canonical(Stereo(), Slice(data, c.start * 4, c.count * 4)));
      const std::string frames = "(frames " + std::to_string(c.start) + " - " + std::to_string(c.start + c.count) + ")";
      EXPECT_NE(r.out.find(frames + " -> " + c.name), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find(std::to_string(clips.size()) + " of " + std::to_string(clips.size()) + " clips written"),
              std::string::npos)
        << r.out;
    return r.out;
  }

  TempDir dir;
  const Bytes data = CountedFrames(kFrames);
};

TEST_P(MarkerAndSheetRuns, TheSourcesOwnPointsSplitIt) {
  // Listed out of order; one point at frame 0 names the first piece.
  WriteFile(dir / "take.wav",
            Take(data, {Chunk{"cue ", CueBody({{3, 150000}, {1, 0}, {2, 44101}})},
                        ListChunk("adtl", {Labl(1, "count in"), Labl(2, "verse"), Labl(3, "chorus", "note")})}));
  RunAndCompare({"take.wav", "clips/", "/cuts:take.wav"}, {"take.wav"},
                {{"clips/001-count_in.wav", 0, 44101},
                 {"clips/002-verse.wav", 44101, 150000 - 44101},
                 {"clips/003-chorus.wav", 150000, kFrames - 150000}});
}

TEST_P(MarkerAndSheetRuns, RegionsOfAnotherFileAreClips) {
  WriteFile(dir / "take.wav", Canonical(Stereo(), data));
  // The marker file holds a second of silence of the same rate.
  std::vector<Chunk> chunks{{"fmt ", FmtBody(Stereo())},
                            {"data", Bytes(kRate * 4, 0)},
                            {"cue ", CueBody({{8, 200000}, {4, 1000}})},
                            ListChunk("adtl", {Ltxt(4, 4410, "region"), Labl(4, "a"), Ltxt(8, 100000, "")})};
  WriteFile(dir / "marks.wav", Riff(chunks));
  const std::string out = RunAndCompare({"take.wav", "r", "/cuts:marks.wav"}, {"take.wav", "marks.wav"},
                                        {{"r-001-a.wav", 1000, 4410}, {"r-002.wav", 200000, kFrames - 200000}});
  EXPECT_NE(out.find("\nclip 2 ends past the end of the source: cut to 00:00:05.000\n"), std::string::npos) << out;
}

TEST_P(MarkerAndSheetRuns, ACueSheetGivesItsTracks) {
  WriteFile(dir / "take.wav", Canonical(Stereo(), data));
  WriteText(dir / "disc.cue",
            "REM COMMENT \"ripped\"\r\n"
            "TITLE \"Disc\"\r\n"
            "FILE \"Some Other Name.wav\" WAVE\r\n"
            "  TRACK 01 AUDIO\r\n"
            "    TITLE \"Intro\"\r\n"
            "    INDEX 00 00:00:00\r\n"
            "    INDEX 01 00:00:37\r\n"
            "  TRACK 02 AUDIO\r\n"
            "    TITLE \"Song\"\r\n"
            "    INDEX 00 00:02:00\r\n"
            "    INDEX 01 00:02:74\r\n"
            "  TRACK 03 AUDIO\r\n"
            "    INDEX 01 00:04:01\r\n");
  const std::string out = RunAndCompare({"take.wav", "t", "/cuts:disc.cue"}, {"take.wav", "disc.cue"},
                                        {{"t-001-Intro.wav", Msf(0, 0, 37), Msf(0, 2, 74) - Msf(0, 0, 37)},
                                         {"t-002-Song.wav", Msf(0, 2, 74), Msf(0, 4, 1) - Msf(0, 2, 74)},
                                         {"t-003.wav", Msf(0, 4, 1), kFrames - Msf(0, 4, 1)}});
  // Said once, before the first clip.
  const std::string note = "00:00:00.493 before track 1 left out\n";
  const std::size_t at = out.find(note);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(note, at + 1), std::string::npos) << out;
  EXPECT_LT(at, out.find("clip 1: ")) << out;
}

TEST_P(MarkerAndSheetRuns, ACueSheetComesThroughAPipe) {
  WriteFile(dir / "take.wav", Canonical(Stereo(), data));
  // Run passes its input through a file of its own.
  RunAndCompare({"take.wav", "p", "/cuts:/dev/stdin"}, {"take.wav", ".stdin"},
                {{"p-001-A.wav", 0, kRate}, {"p-002-B.wav", kRate, kFrames - kRate}},
                "FILE x.wav WAVE\nTRACK 1 AUDIO\nTITLE A\nINDEX 1 0:0:0\nTRACK 2 AUDIO\nTITLE B\nINDEX 1 0:1:0\n");
}

INSTANTIATE_TEST_SUITE_P(E2E, MarkerAndSheetRuns, ::testing::Values("", "/async"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return *info.param == '\0' ? std::string("Plain") : std::string("Async");
                         });

// With /meta each clip keeps the source's markers that lie in it, moved: the
// point that starts a piece stands at its first frame.
TEST(MarkerListMeta, EveryPieceKeepsThePointThatStartsIt) {
  TempDir dir;
  const Bytes data = CountedFrames(kFrames);
  WriteFile(dir / "take.wav", Take(data, {Chunk{"cue ", CueBody({{1, 50000}, {2, 100000}})},
                                          ListChunk("adtl", {Labl(1, "one"), Labl(2, "two")})}));
  const RunResult r = dir.Run({"take.wav", "m", "/cuts:take.wav", "/meta"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<Chunk> first = ChunksOf(ReadFile(dir / "m-001.wav"));
  EXPECT_EQ(Find(first, "cue "), nullptr);
  for (const auto& [name, id, label] :
       {std::tuple{"m-002-one.wav", 1u, "one"}, std::tuple{"m-003-two.wav", 2u, "two"}}) {
    SCOPED_TRACE(name);
    const std::vector<Chunk> chunks = ChunksOf(ReadFile(dir / name));
    const Chunk* cue = Find(chunks, "cue ");
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->body, CueBody({{id, 0}}));
    const Chunk* adtl = Find(chunks, "LISTadtl");
    ASSERT_NE(adtl, nullptr);
    EXPECT_EQ(adtl->body, ListChunk("adtl", {Labl(id, label)}).body);
  }
}

struct RefusalCase {
  const char* name;
  std::string list;  // the bytes of the list file
  std::string out;   // the whole output
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class MarkerAndSheetRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MarkerAndSheetRefusals, RefuseBeforeAnythingIsWritten) {
  TempDir dir;
  WriteFile(dir / "take.wav", Canonical(Stereo(), CountedFrames(kFrames)));
  WriteText(dir / "list", GetParam().list);
  const std::set<std::string> before = FilesIn(dir.path());
  const RunResult r = dir.Run({"take.wav", "x", "/cuts:list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(FilesIn(dir.path()), before);
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes MarkerFileAt(std::uint32_t rate, const Chunk& cue) {
  Format f = Stereo();
  f.rate = rate;
  return Riff({{"fmt ", FmtBody(f)}, {"data", Bytes(40, 0)}, cue});
}

Chunk LyingCue() {
  Chunk cue{"cue ", CueBody({{1, 10}})};
  Set32(cue.body, 0, 2);
  return cue;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    E2E, MarkerAndSheetRefusals,
    ::testing::Values(
        RefusalCase{"MarkersOfAnotherRate", Text(MarkerFileAt(48000, Chunk{"cue ", CueBody({{1, 10}})})),
                    "file list has 48000 frames per second, the source take.wav 44100\n"},
        RefusalCase{"NoMarkers", Text(MarkerFileAt(kRate, Chunk{"JUNK", Bytes(8, 0)})), "file list holds no markers\n"},
        RefusalCase{"ALyingCount", Text(MarkerFileAt(kRate, LyingCue())),
                    "file list: its cue chunk's count disagrees with its size\n"},
        RefusalCase{"AMarkerPastTheEnd", Text(MarkerFileAt(kRate, Chunk{"cue ", CueBody({{1, 10}, {3, 220500}})})),
                    "file list: marker 3 at frame 220500 lies past the end\n"},
        RefusalCase{"ATrackPastTheEnd", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n",
                    "list:5: track 02 at 00:05:00 lies at or past the end of file take.wav, which holds 220500 frames\n"},
        RefusalCase{"ASheetOfTwoFiles", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.wav WAVE\n",
                    "list:4: a second FILE line: the sheet must describe one file\n"}),
    ::testing::PrintToStringParamName());
// clang-format on

}  // namespace

// A WAV file's own markers as a cut list, read through ReadCutList as /cuts
// reads any list, for a source of 8000 frames per second and 10 seconds: points
// that split the source, regions that are clips, both, points listed out of
// order, labels from labl and note entries, a file of another rate, a file
// without markers, a cue chunk whose count lies, and the 64-bit forms. Every
// refusal names the marker file, and the markers by their IDs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/CutList.h"
#include "app/ListReads.h"
#include "support/RiffChunks.h"
#include "support/TempFolder.h"

namespace {

using namespace testsupport;

// The source and, unless a case says otherwise, the marker files share this rate, so a marker's
// frame counts directly in the source: frame 8000 is second 1.
constexpr std::uint32_t kRate = 8000;
// 10 seconds at 8000. The last piece of a split runs up to here: a point at 24000 starts a piece
// of 80000 - 24000 = 56000 frames.
constexpr std::uint64_t kFrames = 80000;

Format Mono(std::uint32_t rate = kRate) {
  Format f;
  f.channels = 1;
  f.rate = rate;
  return f;
}

// A marker file of the rate with a few frames of data and the chunks behind it
// (a recorder appends its markers to the take).
Bytes MarkerFile(const std::vector<Chunk>& chunks, std::uint32_t rate = kRate) {
  // The data is far shorter than the frames the markers name, yet markers at 8000 and beyond are
  // taken: positions are held against the length of the source, not that of the marker file.
  std::vector<Chunk> all{{"fmt ", FmtBody(Mono(rate))}, {"data", Pattern(20)}};
  // The order given is kept, since cases rely on which entry or list comes first.
  all.insert(all.end(), chunks.begin(), chunks.end());
  return Riff(all);
}

// Each point is an ID and a frame. They go in unsorted, so that a case can list them out of frame
// order.
Chunk Cue(const std::vector<CuePoint>& points) { return Chunk{"cue ", CueBody(points)}; }
Chunk Adtl(const std::vector<Chunk>& entries) { return ListChunk("adtl", entries); }

// A cue chunk whose count says one point more than it holds.
Chunk LyingCue() {
  Chunk c = Cue({{1, 8000}, {2, 16000}});
  // Overwrites the count at the start of the body and leaves the two points as they are, so count
  // and size contradict each other.
  Set32(c.body, 0, 3);
  return c;
}

// One marker file with its outcome. A refused case leaves clips empty, because they are compared
// only when the read returns.
struct MarkerCase {
  const char* name;
  Bytes file;
  // Start, count, label and whether the clip was cut at the end of the source; a flag left out
  // means not cut.
  std::vector<SClip> clips;
  // ExpectRead replaces only the first {list}, so a refusal can name the file once.
  const char* refusal;  // null when the list is taken; {list} names the file
};

class MarkerListTest : public ::testing::Test {
protected:
  // Each call overwrites the same file, so the cases must run one after another. A mismatch is
  // recorded without stopping the test, and the trace tells which case it was.
  void Check(const MarkerCase& c) const {
    SCOPED_TRACE(c.name);
    WriteFile(listPath, c.file);
    // The source is described by name, rate and length alone; no take.wav is written. The empty
    // braces demand that a list that is taken gives no notes, even when a region is cut at the
    // end.
    listtest::ExpectRead(listPath, SListSource{"take.wav", kRate, kFrames}, c.clips, {}, c.refusal);
  }

  TempFolder folder;
  // Built from folder, which must therefore stay declared before it.
  const std::string listPath = (folder / "markers.wav").string();
};

TEST_F(MarkerListTest, PointsSplitTheSourceAndRegionsAreClips) {
  // A region at 72000 of 16000 frames would end at 88000; it is cut to 80000, which leaves 8000
  // and sets the flag. Whether a list holds points or regions is settled by its first marker in
  // frame order: with point 2 at 8000 and region 1 at 16000, the region is the one refused. A
  // start must lie below 80000, so a point at exactly 80000 is past the end.
  const MarkerCase cases[] = {
      {"points in order, each piece named by the point that starts it",
       MarkerFile({Cue({{1, 8000}, {2, 24000}}), Adtl({Labl(1, "verse"), Labl(2, "chorus")})}),
       {{0, 8000, ""}, {8000, 16000, "verse"}, {24000, 56000, "chorus"}},
       nullptr},
      {"points listed out of order are taken in the order of their frames",
       MarkerFile({Cue({{7, 40000}, {3, 8000}, {5, 24000}}), Adtl({Labl(7, "c"), Labl(3, "a"), Labl(5, "b")})}),
       {{0, 8000, ""}, {8000, 16000, "a"}, {24000, 16000, "b"}, {40000, 40000, "c"}},
       nullptr},
      {"a point at frame 0 names the first piece",
       MarkerFile({Cue({{1, 0}, {2, 40000}}), Adtl({Labl(1, "intro")})}),
       {{0, 40000, "intro"}, {40000, 40000, ""}},
       nullptr},
      {"a point without adtl entries, before the data",
       Riff({{"fmt ", FmtBody(Mono())}, Cue({{1, 100}}), {"data", Pattern(20)}}),
       {{0, 100, ""}, {100, 79900, ""}},
       nullptr},
      {"regions by their ltxt lengths, in the order of their frames",
       MarkerFile({Cue({{2, 40000}, {1, 8000}}),
                   Adtl({Ltxt(2, 4000, ""), Labl(2, "second"), Ltxt(1, 8000, "rgn text"), Labl(1, "first")})}),
       {{8000, 8000, "first", false}, {40000, 4000, "second", false}},
       nullptr},
      {"a region past the end is cut to it",
       MarkerFile({Cue({{1, 72000}}), Adtl({Ltxt(1, 16000, "")})}),
       {{72000, 8000, "", true}},
       nullptr},
      {"regions on one frame are clips of their own",
       MarkerFile({Cue({{1, 8000}, {2, 8000}}), Adtl({Ltxt(1, 100, ""), Ltxt(2, 200, "")})}),
       {{8000, 100, ""}, {8000, 200, ""}},
       nullptr},
      {"an ltxt length of 0 leaves a point",
       MarkerFile({Cue({{1, 8000}}), Adtl({Ltxt(1, 0, "")})}),
       {{0, 8000, ""}, {8000, 72000, ""}},
       nullptr},
      {"a point among regions",
       MarkerFile({Cue({{1, 8000}, {2, 16000}, {3, 24000}}), Adtl({Ltxt(1, 100, ""), Ltxt(3, 100, "")})}),
       {},
       "file {list}: marker 2 is a point among ranges: a list holds either ranges or split points"},
      {"a region among points, the first in frame order telling",
       MarkerFile({Cue({{1, 16000}, {2, 8000}}), Adtl({Ltxt(1, 100, "")})}),
       {},
       "file {list}: marker 1 is a range among points: a list holds either ranges or split points"},
      {"two points on one frame name both IDs",
       MarkerFile({Cue({{4, 8000}, {9, 2000}, {6, 8000}})}),
       {},
       "file {list}: markers 4 and 6 both lie at frame 8000"},
      {"two points at frame 0",
       MarkerFile({Cue({{1, 0}, {2, 0}})}),
       {},
       "file {list}: markers 1 and 2 both lie at frame 0"},
      {"a point at the end of the source",
       MarkerFile({Cue({{1, 8000}, {3, 80000}})}),
       {},
       "file {list}: marker 3 at frame 80000 lies past the end"},
      {"a region past the end of the source",
       MarkerFile({Cue({{5, 4294967295u}}), Adtl({Ltxt(5, 10, "")})}),
       {},
       "file {list}: marker 5 at frame 4294967295 lies past the end"},
  };
  for (const MarkerCase& c : cases) Check(c);
}

TEST_F(MarkerListTest, LabelsComeFromLablElseFromNote) {
  // An entry's body is a four-byte ID, low byte first, then the text: 1, 0, 0, 0 is marker 1. The
  // text ends at a NUL or, without one, at the end of the chunk. An entry whose ID matches no cue
  // point, such as 9, is ignored.
  const MarkerCase cases[] = {
      {"labl, up to its NUL",
       MarkerFile({Cue({{1, 8000}}), Adtl({Chunk{"labl", {1, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0}}})}),
       {{0, 8000, ""}, {8000, 72000, "ab"}},
       nullptr},
      {"labl without a NUL",
       MarkerFile({Cue({{1, 8000}}), Adtl({Chunk{"labl", {1, 0, 0, 0, 'x', 'y'}}})}),
       {{0, 8000, ""}, {8000, 72000, "xy"}},
       nullptr},
      {"note where there is no labl",
       MarkerFile({Cue({{1, 8000}}), Adtl({Labl(1, "take note", "note")})}),
       {{0, 8000, ""}, {8000, 72000, "take note"}},
       nullptr},
      {"labl wins over a note before it, the first labl over later ones",
       MarkerFile({Cue({{1, 8000}}), Adtl({Labl(1, "n", "note"), Labl(1, "first"), Labl(1, "second")})}),
       {{0, 8000, ""}, {8000, 72000, "first"}},
       nullptr},
      {"entries of other IDs and of two adtl lists",
       MarkerFile({Cue({{1, 8000}, {2, 16000}}), Adtl({Labl(9, "none"), Labl(1, "one")}), Adtl({Labl(2, "two")})}),
       {{0, 8000, ""}, {8000, 8000, "one"}, {16000, 64000, "two"}},
       nullptr},
      {"a LIST of another type holds no labels",
       MarkerFile({Cue({{1, 8000}}), ListChunk("INFO", {Labl(1, "not a label")})}),
       {{0, 8000, ""}, {8000, 72000, ""}},
       nullptr},
  };
  for (const MarkerCase& c : cases) Check(c);
}

TEST_F(MarkerListTest, RefusesAFileWithoutUsableMarkers) {
  Bytes pastEnd = MarkerFile({Cue({{1, 8000}})});
  pastEnd.resize(pastEnd.size() - 4);
  Set32(pastEnd, 4, static_cast<std::uint32_t>(pastEnd.size() - 8));
  // The oversized cue chunk is all zeros, so its count of 0 disagrees with its size as well;
  // expecting the 16 MiB refusal fixes that the limit is tested first. In the adtl case the
  // entry's body alone is 16 MiB, and the headers around it take the list over. Another rate is
  // refused because the same frame would be another time: 8000 is one second at 8000 per second
  // but a sixth of one at 48000.
  const MarkerCase cases[] = {
      {"no cue chunk", MarkerFile({Adtl({Labl(1, "x")})}), {}, "file {list} holds no markers"},
      {"a cue chunk without points", MarkerFile({Cue({})}), {}, "file {list} holds no markers"},
      {"a count that disagrees with the size",
       MarkerFile({LyingCue(), Adtl({Labl(1, "x")})}),
       {},
       "file {list}: its cue chunk's count disagrees with its size"},
      {"a cue chunk shorter than its count field",
       MarkerFile({Chunk{"cue ", {1, 0}}}),
       {},
       "file {list}: its cue chunk's count disagrees with its size"},
      {"another rate",
       MarkerFile({Cue({{1, 8000}})}, 48000),
       {},
       "file {list} has 48000 frames per second, the source take.wav 8000"},
      {"a cue chunk larger than 16 MiB",
       MarkerFile({Chunk{"cue ", Bytes(16 * 1024 * 1024 + 4, 0)}}),
       {},
       "file {list}: its cue chunk is larger than 16 MiB"},
      {"an adtl list larger than 16 MiB",
       MarkerFile({Cue({{1, 8000}}), ListChunk("adtl", {Chunk{"labl", Bytes(16 * 1024 * 1024, 0)}})}),
       {},
       "file {list}: its adtl list is larger than 16 MiB"},
      {"a WAV file klipster cannot read", Riff({{"fmt ", FmtBody(Mono())}}), {}, "file {list} has no valid WAV header"},
  };
  for (const MarkerCase& c : cases) Check(c);
}

TEST_F(MarkerListTest, TheWavFormsAreToldByTheirFirstTwelveBytes) {
  Rf64Layout bw64;
  bw64.form = "BW64";
  // Must equal the number of bytes appended behind the header below.
  bw64.dataSize = 20;
  bw64.chunks = {{"cue ", CueBody({{1, 8000}})}};
  Bytes bw64File = Rf64Header(Mono(), bw64);
  Append(bw64File, Pattern(20));
  // The second text begins like a RIFF file but has WAVF at byte 8. Its first line is no time and
  // holds letters, so it is passed over as a header, and "1 2" gives 8000 frames from frame 8000.
  const MarkerCase cases[] = {
      {"BW64", bw64File, {{0, 8000, ""}, {8000, 72000, ""}}, nullptr},
      // RIFF at byte 0 without WAVE at byte 8 is read as lines: a header, then
      // a clip.
      {"RIFF without WAVE", TextBytes("RIFF0000WAVF\n1 2\n"), {{8000, 8000, ""}}, nullptr},
  };
  for (const MarkerCase& c : cases) Check(c);
}

}  // namespace

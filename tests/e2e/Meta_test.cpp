// End-to-end: /META. A take as a recorder leaves it (bext with its time
// reference, iXML with its time elements, cue points with labels, LIST INFO,
// smpl, a filler, an unknown chunk of odd size, chunks behind the data) gives a
// target that carries its chunks between "fmt " and "data" in the take's order,
// the time fields moved by the first frame copied and the cue points that lie in
// the copied part moved to where it lands; without /META the target stays the
// canonical 44-byte file. Damaged chunks are carried unchanged or left out and
// the samples are copied all the same.
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "support/Klipster.h"
#include "support/RiffChunks.h"

using namespace ktest;

namespace {

// Compares a target with the expected chunks: the list chunk by chunk, the
// sample data apart (a difference in it would print thousands of bytes), and
// then the whole file, pad bytes and sizes included.
void ExpectChunks(const Bytes& target, const std::vector<Chunk>& expected) {
  std::vector<Chunk> got = ChunksOf(target);
  ASSERT_FALSE(got.empty());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(TagsOf(got), TagsOf(expected));
  const bool sameData = got.back().body == expected.back().body;
  EXPECT_TRUE(sameData) << "the sample data differ (" << got.back().body.size() << " bytes, expected "
                        << expected.back().body.size() << ")";
  got.pop_back();
  std::vector<Chunk> head(expected.begin(), expected.end() - 1);
  EXPECT_EQ(got, head);
  EXPECT_TRUE(target == Riff(expected)) << "the file differs from the expected layout";
}

// ---------------------------------------------------------------------------
// The take: 1 second of 16-bit stereo at 48 kHz, recorded at 10:00:00.

constexpr Format kTake{1, 2, 48000, 16};
constexpr std::uint32_t kTakeFrames = 48000;
constexpr std::uint64_t kTenHours = 1728000000;  // 10 h at 48 kHz

const Bytes& TakeData() {
  static const Bytes data = Pattern(kTakeFrames * 4, 1);
  return data;
}
Bytes Frames(const Bytes& data, std::uint64_t start, std::uint64_t count) {
  return Slice(data, static_cast<std::size_t>(start) * 4, static_cast<std::size_t>(count) * 4);
}

Chunk FmtChunk(const Format& f) { return Chunk{"fmt ", FmtBody(f)}; }

// The time values of an iXML text.
struct IxmlTimes {
  std::uint64_t reference = kTenHours;
  std::uint64_t midnight = kTenHours;
  std::uint32_t stampRate = 48000;
};

// An iXML text with both time elements; everything around them stays the same
// for any values.
std::string IxmlText(const IxmlTimes& t, const std::string& note = "") {
  const auto low = [](std::uint64_t v) { return std::to_string(v & 0xFFFFFFFFu); };
  const auto high = [](std::uint64_t v) { return std::to_string(v >> 32); };
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BWFXML>\r\n\t<IXML_VERSION>1.61</IXML_VERSION>\r\n"
         "\t<PROJECT>Meta &amp; more</PROJECT>\r\n\t<NOTE>" +
         note + "</NOTE>\r\n\t<SPEED>\r\n\t\t<TIMESTAMP_SAMPLE_RATE>" + std::to_string(t.stampRate) +
         "</TIMESTAMP_SAMPLE_RATE>\r\n\t\t<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>" + high(t.midnight) +
         "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\r\n\t\t<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>" + low(t.midnight) +
         "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\r\n\t</SPEED>\r\n\t<BEXT>\r\n\t\t<BWF_TIME_REFERENCE_LOW>" +
         low(t.reference) + "</BWF_TIME_REFERENCE_LOW>\r\n\t\t<BWF_TIME_REFERENCE_HIGH>" + high(t.reference) +
         "</BWF_TIME_REFERENCE_HIGH>\r\n\t</BEXT>\r\n</BWFXML>\r\n";
}

// The take's points: one before the ranges below, one inside, one after.
const std::vector<CuePoint> kTakePoints = {{1, 6000}, {2, 20000}, {3, 40000}};
const std::vector<Chunk>& TakeLabels() {
  static const std::vector<Chunk> labels = {Labl(1, "before"), Labl(2, "inside"), Labl(2, "slate clap", "note"),
                                            Ltxt(2, 4000, "take 3"), Labl(3, "after")};
  return labels;
}

Chunk InfoChunk() {
  return ListChunk("INFO", {Chunk{"INAM", TextBytes(std::string("Take 3\0", 7))}, Chunk{"ISFT", TextBytes("rec 2.1")}});
}
Chunk SmplChunk() { return Chunk{"smpl", Pattern(60, 4)}; }
Chunk OddChunk() { return Chunk{"zUnk", Bytes{1, 2, 3, 4, 5}}; }
Chunk TrailerChunk() { return Chunk{"zEnd", TextBytes("tail")}; }

// The take's chunks, "data" among them: smpl, plst, the fillers and the chunks
// that describe the samples, which a target never carries, and behind the data
// the labels and one more chunk.
struct Take {
  IxmlTimes times;
  std::uint64_t bextReference = kTenHours;

  std::vector<Chunk> Chunks() const {
    return {FmtChunk(kTake),
            Chunk{"fact", Bytes{0x80, 0xBB, 0, 0}},
            Chunk{"bext", BextBody(bextReference)},
            Chunk{"JUNK", Bytes(28, 0)},
            Chunk{"iXML", TextBytes(IxmlText(times))},
            InfoChunk(),
            Chunk{"ds64", Pattern(28, 5)},
            SmplChunk(),
            Chunk{"PAD ", Bytes(7, 0)},
            Chunk{"plst", Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0}},
            OddChunk(),
            Chunk{"cue ", CueBody(kTakePoints)},
            Chunk{"data", TakeData()},
            Chunk{"levl", Pattern(40, 6)},
            ListChunk("adtl", TakeLabels()),
            Chunk{"MD5 ", Pattern(16, 7)},
            TrailerChunk(),
            Chunk{"FLLR", Bytes(12, 0)}};
  }
  Bytes File() const { return Riff(Chunks()); }

  // The iXML of a target whose first frame is start.
  std::string MovedIxml(std::uint64_t start) const {
    IxmlTimes moved = times;
    moved.reference = bextReference + start;
    moved.midnight = times.midnight + start * times.stampRate / kTake.rate;
    return IxmlText(moved);
  }

  // The points that lie in [start, start + count), at their frames in a target
  // that begins with start, and their labels in the take's order, a region cut
  // at the target's end.
  static void KeptPoints(std::uint64_t start, std::uint64_t count, std::vector<CuePoint>& points,
                         std::vector<Chunk>& labels) {
    std::map<std::uint32_t, std::uint64_t> room;  // by ID: the frames from the point to the end
    for (const CuePoint& p : kTakePoints) {
      if (p.offset < start || p.offset - start >= count) continue;
      points.push_back(CuePoint{p.id, static_cast<std::uint32_t>(p.offset - start)});
      room[p.id] = start + count - p.offset;
    }
    for (Chunk l : TakeLabels()) {
      const auto kept = room.find(Get32(l.body, 0));
      if (kept == room.end()) continue;
      if (l.tag == "ltxt" && Get32(l.body, 4) > kept->second)
        Set32(l.body, 4, static_cast<std::uint32_t>(kept->second));
      labels.push_back(l);
    }
  }

  // The chunks of a target made of frames [start, start + count) of the take.
  std::vector<Chunk> Target(std::uint64_t start, std::uint64_t count) const {
    std::vector<CuePoint> points;
    std::vector<Chunk> labels;
    KeptPoints(start, count, points, labels);
    std::vector<Chunk> chunks = {FmtChunk(kTake), Chunk{"bext", BextBody(bextReference + start)},
                                 Chunk{"iXML", TextBytes(MovedIxml(start))}, InfoChunk(), OddChunk()};
    if (!points.empty()) chunks.push_back(Chunk{"cue ", CueBody(points)});
    if (!labels.empty()) chunks.push_back(ListChunk("adtl", labels));
    chunks.push_back(TrailerChunk());
    chunks.push_back(Chunk{"data", Frames(TakeData(), start, count)});
    return chunks;
  }
};

// The lines of the output that name the text.
std::vector<std::string> LinesWith(const std::string& out, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) lines.push_back(line);
  return lines;
}

// The view lines of a file of the take's format with that many frames.
std::string ViewLines(const std::string& name, std::uint32_t frames, const char* duration) {
  return "file:       " + name + "\nfile size   " + std::to_string(frames * 4) + " byte\nsamples     " +
         std::to_string(frames) + "\nduration    " + duration +
         "\nchannels    stereo\nbits/sample 16\nsamples/sec 48000\n";
}

// The view's list of a file's chunks but "fmt " and "data".
std::string ChunkLine(const std::vector<Chunk>& chunks) {
  std::string line = "chunks     ";
  const char* separator = " ";
  for (const Chunk& c : chunks) {
    if (c.tag == "fmt " || c.tag == "data") continue;
    line += separator + c.tag + " " + std::to_string(c.body.size());
    separator = ", ";
  }
  return line + "\n";
}

// ---------------------------------------------------------------------------

struct RangeCase {
  const char* label;
  std::vector<std::string> options;
  std::uint64_t start;
  std::uint64_t count;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.label; }

class MetaRanges : public ::testing::TestWithParam<RangeCase> {};

// The range given in frames, seconds or bytes: the target's chunks are the
// take's, moved by the first frame, with the points inside the range.
TEST_P(MetaRanges, CarryTheChunksMovedByTheFirstFrame) {
  const RangeCase& c = GetParam();
  TempDir dir;
  const Take take;
  WriteFile(dir / "take.wav", take.File());
  std::vector<std::string> args = {"take", "t", "/Meta"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult r = dir.Run(args);
  EXPECT_EQ(r.status, 0) << r.out;
  ExpectChunks(ReadFile(dir / "t.wav"), take.Target(c.start, c.count));
  // smpl and plst are left out in one line each naming it, the others silently.
  for (const char* tag : {"smpl", "plst"}) {
    const std::vector<std::string> lines = LinesWith(r.out, tag);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_NE(lines[0].find("left out"), std::string::npos) << lines[0];
  }
  EXPECT_EQ(LinesWith(r.out, "chunk").size(), 2u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(E2E, MetaRanges,
                         ::testing::Values(RangeCase{"Frames", {"/ss:12000", "/cs:24000"}, 12000, 24000},
                                           RangeCase{"FramesToAnEnd", {"/ss:12000", "/es:36000"}, 12000, 24000},
                                           RangeCase{"Seconds", {"/st:0.25", "/ct:0.5"}, 12000, 24000},
                                           RangeCase{"SecondsToAnEnd", {"/st:0.25", "/et:0.75"}, 12000, 24000},
                                           RangeCase{"Bytes", {"/sb:48000", "/cb:96000"}, 12000, 24000},
                                           RangeCase{"WholeFile", {}, 0, kTakeFrames},
                                           RangeCase{"StartsOnAPoint", {"/ss:20000", "/cs:100"}, 20000, 100},
                                           RangeCase{"EndsOnAPoint", {"/ss:12000", "/es:20000"}, 12000, 8000},
                                           RangeCase{"LastFrameIsAPoint", {"/ss:12000", "/es:20001"}, 12000, 8001},
                                           RangeCase{"ToTheEnd", {"/ss:30000"}, 30000, kTakeFrames - 30000}),
                         ::testing::PrintToStringParamName());

// A range with none of the points: the target holds no point and no label.
TEST(MetaCues, ARangeWithoutPointsCarriesNone) {
  TempDir dir;
  const Take take;
  WriteFile(dir / "take.wav", take.File());
  const RunResult r = dir.Run({"take", "t", "/Meta", "/ss:7000", "/cs:1000"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<Chunk> chunks = ChunksOf(ReadFile(dir / "t.wav"));
  // An empty cue or adtl chunk would do as well as none.
  std::erase_if(chunks, [](const Chunk& c) {
    return (c.tag == "cue " && c.body == Bytes(4, 0)) || (c.tag == "LIST" && c.body == TextBytes("adtl"));
  });
  std::vector<Chunk> expected = take.Target(7000, 1000);
  EXPECT_EQ(chunks, expected);
}

// A canonical 44-byte header with the points and labels behind the data, as
// some editors append them: carried in front of the target's data.
TEST(MetaCues, PointsBehindACanonicalHeaderAreCarried) {
  TempDir dir;
  Bytes file = Canonical(kTake, TakeData());
  const Bytes behind = Riff({Chunk{"cue ", CueBody(kTakePoints)}, ListChunk("adtl", TakeLabels())});
  Append(file, Slice(behind, 12, behind.size() - 12));
  for (std::size_t i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>((file.size() - 8) >> (8 * i));
  WriteFile(dir / "take.wav", file);
  const RunResult r = dir.Run({"take", "t", "/Meta", "/ss:12000", "/cs:24000"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<CuePoint> points;
  std::vector<Chunk> labels;
  Take::KeptPoints(12000, 24000, points, labels);
  ExpectChunks(ReadFile(dir / "t.wav"), {FmtChunk(kTake), Chunk{"cue ", CueBody(points)}, ListChunk("adtl", labels),
                                         Chunk{"data", Frames(TakeData(), 12000, 24000)}});
}

// A file with two bext chunks: each keeps its own time reference, moved by the
// first frame copied.
TEST(MetaTimeTwoBext, EachBextMovesItsOwnReference) {
  TempDir dir;
  WriteFile(dir / "take.wav", Riff({FmtChunk(kTake), Chunk{"bext", BextBody(1000)}, Chunk{"bext", BextBody(2000)},
                                    Chunk{"data", TakeData()}}));
  const RunResult r = dir.Run({"take", "t", "/Meta", "/ss:500", "/cs:100"});
  ASSERT_EQ(r.status, 0) << r.out;
  ExpectChunks(ReadFile(dir / "t.wav"), {FmtChunk(kTake), Chunk{"bext", BextBody(1500)}, Chunk{"bext", BextBody(2500)},
                                         Chunk{"data", Frames(TakeData(), 500, 100)}});
}

struct TimeCase {
  const char* label;
  std::uint64_t reference;  // bext's and iXML's
  IxmlTimes times;          // the take's iXML
  std::vector<std::string> options;
  std::uint64_t start;
  std::uint64_t count;
  IxmlTimes moved;  // the target's iXML, whose reference is bext's too
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.label; }

class MetaTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(MetaTime, TheTimeFieldsMoveByTheFirstFrame) {
  const TimeCase& c = GetParam();
  TempDir dir;
  Take take;
  take.bextReference = c.reference;
  take.times = c.times;
  WriteFile(dir / "take.wav", take.File());
  std::vector<std::string> args = {"take", "t", "/Meta"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult r = dir.Run(args);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<Chunk> chunks = ChunksOf(ReadFile(dir / "t.wav"));
  const Chunk* bext = Find(chunks, "bext");
  ASSERT_NE(bext, nullptr);
  EXPECT_EQ(Get64(bext->body, 338), c.moved.reference);
  const Chunk* ixml = Find(chunks, "iXML");
  ASSERT_NE(ixml, nullptr);
  EXPECT_EQ(BytesText(ixml->body), IxmlText(c.moved));
  ExpectChunks(ReadFile(dir / "t.wav"), take.Target(c.start, c.count));
}

INSTANTIATE_TEST_SUITE_P(E2E, MetaTime,
                         ::testing::Values(
                             // The time stamp counted at another rate than the file's: shifted by the
                             // same time at its own rate (12000 frames at 48 kHz are 11025 at 44.1 kHz).
                             TimeCase{"StampAtItsOwnRate",
                                      kTenHours,
                                      {kTenHours, 36000ull * 44100, 44100},
                                      {"/st:0.25", "/ct:0.5"},
                                      12000,
                                      24000,
                                      {kTenHours + 12000, 36000ull * 44100 + 11025, 44100}},
                             // Values near 2^32: the low halves carry into the high ones, and iXML's
                             // chunk shrinks with the digits.
                             TimeCase{"CarryPastThirtyTwoBits",
                                      0xFFFFFFFFull - 99,
                                      {0xFFFFFFFFull - 99, 0xFFFFFFFFull, 48000},
                                      {"/ss:1000", "/cs:100"},
                                      1000,
                                      100,
                                      {0x100000000ull + 900, 0x100000000ull + 999, 48000}}),
                         ::testing::PrintToStringParamName());

// Without /META nothing of the chunks reaches the target: the 44-byte header
// and the samples, also for several sources and for an append.
TEST(MetaOff, TheTargetIsTheCanonicalFile) {
  TempDir dir;
  WriteFile(dir / "take.wav", Take{}.File());
  RunResult r = dir.Run({"take", "t", "/ss:12000", "/cs:24000"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(ReadFile(dir / "t.wav") == Canonical(kTake, Frames(TakeData(), 12000, 24000)));
  EXPECT_TRUE(LinesWith(r.out, "chunk").empty()) << r.out;

  r = dir.Run({"{", "take", "/ss:19000", "/cs:2000", "}", "{", "take", "/st:0.5", "/ct:0.01", "}", "u"});
  ASSERT_EQ(r.status, 0) << r.out;
  Bytes data = Frames(TakeData(), 19000, 2000);
  Append(data, Frames(TakeData(), 24000, 480));
  EXPECT_TRUE(ReadFile(dir / "u.wav") == Canonical(kTake, data));

  r = dir.Run({"take", "u", "/a", "/cs:10"});
  ASSERT_EQ(r.status, 0) << r.out;
  Append(data, Frames(TakeData(), 0, 10));
  EXPECT_TRUE(ReadFile(dir / "u.wav") == Canonical(kTake, data));
}

// A second take of the same format, with points of its own and IDs that the
// first take's kept point already uses.
Bytes SecondTake(const Bytes& data) {
  return Riff({FmtChunk(kTake), Chunk{"bext", BextBody(777)},
               Chunk{"cue ", CueBody({{2, 500}, {1, 100}, {7, 2000}, {9, 1100}})}, Chunk{"zOwn", TextBytes("mine")},
               Chunk{"data", data},
               ListChunk("adtl", {Labl(7, "b outside"), Labl(2, "b second"), Labl(1, "b first"), Labl(9, "b end")})});
}

// take.wav and b.wav, b's 3000 frames of sample data returned.
Bytes WriteBothTakes(const TempDir& dir, const Take& take) {
  WriteFile(dir / "take.wav", take.File());
  const Bytes second = Pattern(3000 * 4, 2);
  WriteFile(dir / "b.wav", SecondTake(second));
  return second;
}

// The points of a target by frame, with the texts of their labels ("labl:...",
// "note:..."), checked for unique IDs and labels of known points.
using Points = std::multimap<std::uint32_t, std::vector<std::string>>;
Points PointsOf(const std::vector<Chunk>& chunks) {
  Points points;
  const Chunk* cue = Find(chunks, "cue ");
  if (cue == nullptr) return points;
  const std::size_t count = cue->body.size() >= 4 ? Get32(cue->body, 0) : 0;
  if (cue->body.size() != 4 + count * 24) {
    ADD_FAILURE() << "a cue chunk of " << cue->body.size() << " bytes for " << count << " points";
    return points;
  }
  std::map<std::uint32_t, std::vector<std::string>> texts;
  if (const Chunk* adtl = Find(chunks, "LISTadtl")) {
    for (std::size_t at = 4; at + 8 <= adtl->body.size();) {
      const std::string tag = BytesText(Slice(adtl->body, at, 4));
      const std::uint32_t size = Get32(adtl->body, at + 4);
      const std::size_t textAt = tag == "ltxt" ? 20 : 4;
      if (size < textAt || size > adtl->body.size() - at - 8) {
        ADD_FAILURE() << "adtl entry '" << tag << "' of " << size << " bytes at " << at;
        break;
      }
      const Bytes body = Slice(adtl->body, at + 8, size);
      std::string text = BytesText(Slice(body, textAt, body.size() - textAt));
      if (text.find('\0') != std::string::npos) text.erase(text.find('\0'));
      texts[Get32(body, 0)].push_back(tag + ":" + text);
      at += 8 + size + size % 2;
    }
  }
  std::set<std::uint32_t> ids;
  for (std::size_t at = 4; at < cue->body.size(); at += 24) {
    const std::uint32_t id = Get32(cue->body, at);
    EXPECT_TRUE(ids.insert(id).second) << "ID " << id << " twice";
    EXPECT_EQ(Get32(cue->body, at + 4), Get32(cue->body, at + 20)) << "dwPosition of ID " << id;
    EXPECT_EQ(BytesText(Slice(cue->body, at + 8, 4)), "data");
    points.emplace(Get32(cue->body, at + 20), texts[id]);
    texts.erase(id);
  }
  for (const auto& [id, labels] : texts) ADD_FAILURE() << "labels of ID " << id << " without its point";
  return points;
}

const std::vector<std::string> kInsideLabels = {"labl:inside", "note:slate clap", "ltxt:take 3"};

// Several sources: the chunks of the first, its time reference moved by its
// first frame, the points of every source where its part lands, the IDs kept
// unique and the labels following their points.
TEST(MetaSources, PointsOfEverySourceLandWhereItsRangeLands) {
  TempDir dir;
  const Take take;
  const Bytes second = WriteBothTakes(dir, take);

  RunResult r =
      dir.Run({"{", "take", "/ss:12000", "/cs:24000", "}", "{", "b", "/ss:100", "/cs:1000", "}", "t", "/Meta"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<Chunk> chunks = ChunksOf(ReadFile(dir / "t.wav"));
  EXPECT_EQ(TagsOf(chunks),
            (std::vector<std::string>{"fmt ", "bext", "iXML", "LIST", "zUnk", "cue ", "LIST", "zEnd", "data"}));
  ASSERT_FALSE(chunks.empty());
  Bytes data = Frames(TakeData(), 12000, 24000);
  Append(data, Slice(second, 400, 4000));
  EXPECT_TRUE(chunks.back().body == data);
  const Chunk* bext = Find(chunks, "bext");
  ASSERT_NE(bext, nullptr);
  EXPECT_EQ(bext->body, BextBody(kTenHours + 12000));
  EXPECT_EQ(Find(chunks, "zOwn"), nullptr);
  // b's points 1 (its first frame) and 2 land behind the take's part; 9 lies at
  // the end of b's part, 7 behind it.
  EXPECT_EQ(PointsOf(chunks), (Points{{8000, kInsideLabels}, {24000, {"labl:b first"}}, {24400, {"labl:b second"}}}));

  // One source twice, its point in both parts: two points of one label, two IDs.
  r = dir.Run({"{", "take", "/ss:19000", "/cs:2000", "}", "{", "take", "/ss:19500", "/cs:1000", "}", "u", "/Meta"});
  ASSERT_EQ(r.status, 0) << r.out;
  chunks = ChunksOf(ReadFile(dir / "u.wav"));
  EXPECT_EQ(PointsOf(chunks), (Points{{1000, kInsideLabels}, {2500, kInsideLabels}}));
  bext = Find(chunks, "bext");
  ASSERT_NE(bext, nullptr);
  EXPECT_EQ(Get64(bext->body, 338), kTenHours + 19000);

  // A first source without points: the second's points all the same.
  r = dir.Run({"{", "take", "/ss:7000", "/cs:10", "}", "{", "b", "/ss:0", "/cs:600", "}", "v", "/Meta"});
  ASSERT_EQ(r.status, 0) << r.out;
  chunks = ChunksOf(ReadFile(dir / "v.wav"));
  EXPECT_EQ(PointsOf(chunks), (Points{{110, {"labl:b first"}}, {510, {"labl:b second"}}}));
  EXPECT_NE(Find(chunks, "iXML"), nullptr);

  // A first source without any chunk: the points and labels of the second
  // stand between "fmt " and "data", and nothing else does.
  WriteFile(dir / "plain.wav", Canonical(kTake, Frames(TakeData(), 0, 100)));
  r = dir.Run({"{", "plain", "/cs:10", "}", "{", "b", "/ss:0", "/cs:600", "}", "w", "/Meta"});
  ASSERT_EQ(r.status, 0) << r.out;
  chunks = ChunksOf(ReadFile(dir / "w.wav"));
  EXPECT_EQ(TagsOf(chunks), (std::vector<std::string>{"fmt ", "cue ", "LIST", "data"}));
  EXPECT_EQ(PointsOf(chunks), (Points{{110, {"labl:b first"}}, {510, {"labl:b second"}}}));
}

// Fades and the reader thread change nothing of the chunks; the samples are
// those of the same run without /META.
TEST(MetaCopy, FadesAndTheReaderThreadWorkOnTheSamplesOnly) {
  TempDir dir;
  const Take take;
  WriteFile(dir / "take.wav", take.File());
  const std::vector<std::vector<std::string>> runs = {
      {"/fi:0.1", "/fo:0.2"}, {"/ASYNC", "/buffer:1000"}, {"/ASYNC", "/buffer:4099", "/fo:0.5", "/fi:0.5"},
      {"/buffer:6"},          {"/norc", "/nowc"},
  };
  for (const std::vector<std::string>& options : runs) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> plain = {"take", "p", "/o", "/ss:12000", "/cs:24000"};
    plain.insert(plain.end(), options.begin(), options.end());
    RunResult r = dir.Run(plain);
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes canonical = ReadFile(dir / "p.wav");
    ASSERT_GT(canonical.size(), 44u);

    std::vector<std::string> meta = plain;
    meta[1] = "t";
    meta.push_back("/Meta");
    r = dir.Run(meta);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<Chunk> expected = take.Target(12000, 24000);
    expected.back().body = Slice(canonical, 44, canonical.size() - 44);
    ExpectChunks(ReadFile(dir / "t.wav"), expected);
  }
}

// Appended to, a target keeps its own chunks and grows its data, its sizes
// updated where its header keeps them; with /META or without.
TEST(MetaAppend, TheTargetKeepsItsOwnChunks) {
  TempDir dir;
  const Take take;
  const Bytes second = WriteBothTakes(dir, take);

  // /a to a target that does not exist yet makes it as a new one.
  RunResult r = dir.Run({"take", "t", "/a", "/Meta", "/ss:12000", "/cs:24000"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<Chunk> expected = take.Target(12000, 24000);
  ExpectChunks(ReadFile(dir / "t.wav"), expected);

  r = dir.Run({"b", "t", "/a", "/Meta", "/ss:100", "/cs:1000"});
  ASSERT_EQ(r.status, 0) << r.out;
  Append(expected.back().body, Slice(second, 400, 4000));
  ExpectChunks(ReadFile(dir / "t.wav"), expected);

  // Several sources, the reader thread, and without /META.
  r = dir.Run({"{", "take", "/cs:5", "}", "{", "b", "/ss:2", "/cs:5", "}", "t", "/a", "/ASYNC"});
  ASSERT_EQ(r.status, 0) << r.out;
  Append(expected.back().body, Frames(TakeData(), 0, 5));
  Append(expected.back().body, Slice(second, 8, 20));
  ExpectChunks(ReadFile(dir / "t.wav"), expected);

  // A file with chunks behind its data is not appended to, /META or not.
  r = dir.Run({"b", "take", "/a", "/Meta"});
  EXPECT_EQ(r.out, "can not append to file take.wav: it holds more than sample data\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ReadFile(dir / "take.wav") == take.File());
}

// View, with or without /META: a file with bext, iXML or cue shows its time
// reference (where bext holds one) and its chunks; every other file only the
// usual lines.
TEST(MetaView, ShowsTheTimeReferenceAndTheChunks) {
  TempDir dir;
  const Take take;
  WriteFile(dir / "take.wav", take.File());
  ASSERT_EQ(dir.Run({"take", "t", "/Meta", "/st:0.25", "/ct:0.5"}).status, 0);
  const std::string takeView = ViewLines("take.wav", kTakeFrames, "1.000 seconds  00:00:01.000") +
                               "time reference 10:00:00.000 (1728000000 frames)\n" + ChunkLine(take.Chunks()) + "\n";
  const std::string targetView = ViewLines("t.wav", 24000, "0.500 seconds  00:00:00.500") +
                                 "time reference 10:00:00.250 (1728012000 frames)\n" +
                                 ChunkLine(take.Target(12000, 24000)) + "\n";
  EXPECT_EQ(
      ChunkLine(take.Chunks()),
      "chunks      fact 4, bext 602, JUNK 28, iXML 534, LIST 36, ds64 28, smpl 60, PAD  7, plst 16, zUnk 5, cue  76, "
      "levl 40, LIST 122, MD5  16, zEnd 4, FLLR 12\n");
  RunResult r = dir.Run({"take", "t", "/v"});
  EXPECT_EQ(r.out, takeView + targetView);
  EXPECT_EQ(r.status, 0);
  r = dir.Run({"take", "t", "/v", "/Meta"});
  EXPECT_EQ(r.out, takeView + targetView);

  // cue alone: the chunk line without a time reference; a short bext holds no
  // time reference either.
  const Bytes data = Frames(TakeData(), 0, 100);
  WriteFile(dir / "cue.wav", Riff({FmtChunk(kTake), Chunk{"cue ", CueBody({{1, 5}})}, Chunk{"data", data}}));
  WriteFile(dir / "short.wav", Riff({FmtChunk(kTake), Chunk{"bext", BextBody(kTenHours, 345)}, Chunk{"data", data}}));
  WriteFile(dir / "ixml.wav", Riff({FmtChunk(kTake), Chunk{"data", data}, Chunk{"iXML", TextBytes("<BWFXML/>")}}));
  // The others: canonical, LIST only, smpl and an unknown chunk.
  WriteFile(dir / "plain.wav", Canonical(kTake, data));
  WriteFile(dir / "list.wav", WithChunks(kTake, data, true, true));
  WriteFile(dir / "other.wav", Riff({FmtChunk(kTake), SmplChunk(), OddChunk(), Chunk{"data", data}}));
  const std::string usual =
      "file size   400 byte\nsamples     100\nduration    0.002 seconds  00:00:00.002\n"
      "channels    stereo\nbits/sample 16\nsamples/sec 48000\n";
  r = dir.Run({"cue", "short", "ixml", "plain", "list", "other", "/v"});
  EXPECT_EQ(r.out, "file:       cue.wav\n" + usual + "chunks      cue  28\n\nfile:       short.wav\n" + usual +
                       "chunks      bext 345\n\nfile:       ixml.wav\n" + usual +
                       "chunks      iXML 9\n\nfile:       plain.wav\n" + usual + "\nfile:       list.wav\n" + usual +
                       "\nfile:       other.wav\n" + usual + "\n");
  EXPECT_EQ(r.status, 0);
}

// A run killed outright leaves a header that covers what was written: the data
// size is brought up to date after every buffer before the RIFF size, so the
// RIFF size never promises more than the data size, and the sizes state whole
// frames of the take's samples.
TEST(MetaKilledRun, TheHeaderKeepsUpAfterEveryBuffer) {
  TempDir dir;
  const Take take;
  std::vector<Chunk> source = take.Chunks();
  const Bytes data = Pattern(1000000 * 4, 6);
  At(source, "data").body = data;
  WriteFile(dir / "take.wav", Riff(source));
  std::vector<Chunk> head = take.Target(0, kTakeFrames);
  head.pop_back();
  const std::size_t dataAt = Riff(head).size() + 8;
  for (const char* options : {"/buffer:61", "/buffer:61 /ASYNC"}) {
    SCOPED_TRACE(options);
    dir.Shell(": >run.txt; rm -f t.wav; " + ShellQuote(KLIPSTER_BIN) + " take t /Meta " + options +
              " >run.txt 2>&1 </dev/null & pid=$!; i=0; "
              "while [ $i -lt 6000 ] && [ \"$(stat -c %s run.txt)\" -le 40000 ]; do sleep 0.005; i=$((i+1)); done; "
              "kill -KILL $pid; wait $pid; echo $? >status.txt");
    EXPECT_EQ(ReadText(dir / "status.txt"), "137\n") << ReadText(dir / "run.txt").substr(0, 300);
    const Bytes target = ReadFile(dir / "t.wav");
    ASSERT_GE(target.size(), dataAt);
    // The chunks in front of the data as in a finished target, the RIFF size apart.
    EXPECT_TRUE(Slice(target, 8, dataAt - 16) == Slice(Riff(head), 8, dataAt - 16));
    EXPECT_EQ(BytesText(Slice(target, dataAt - 8, 4)), "data");
    const std::uint32_t stated = Get32(target, dataAt - 4);
    EXPECT_GT(stated, 0u);
    EXPECT_EQ(stated % 4, 0u);
    EXPECT_LE(dataAt + stated, target.size());
    EXPECT_LE(Get32(target, 4) + 8, dataAt + stated);
    EXPECT_GE(Get32(target, 4) + 8 + 60, dataAt + stated);
    EXPECT_TRUE(Slice(target, dataAt, stated) == Slice(data, 0, stated));
  }
}

// ---------------------------------------------------------------------------
// Damaged chunks: carried unchanged or left out, never read past their end,
// and the samples are copied all the same.

struct DamageCase {
  const char* label;
  std::string tag;              // the damaged chunk ("LISTadtl" for the labels)
  std::optional<Bytes> body;    // its body in the take; none: not there
  std::optional<Bytes> target;  // its body in the target; none: left out
  const char* named;            // the chunk the one line names ("" for none)
  std::size_t cut = 0;          // bytes cut from the end of the take
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

// The take's iXML with its low time reference unclosed, or holding no number.
Bytes UnclosedIxml() {
  std::string xml = IxmlText(IxmlTimes{});
  xml.erase(xml.find("</BWF_TIME_REFERENCE_LOW>"), 25);
  return TextBytes(xml);
}
Bytes NoNumberIxml() {
  std::string xml = IxmlText(IxmlTimes{});
  xml.replace(xml.find("1728000000</BWF"), 10, "17280000OO");
  return TextBytes(xml);
}
// An iXML of size bytes with the take's times, with the times given.
Bytes LargeIxml(std::size_t size, const IxmlTimes& times) {
  return TextBytes(IxmlText(times, std::string(size - IxmlText(IxmlTimes{}).size(), 'n')));
}
// The take's cue chunk stating another count.
Bytes CueCounting(std::uint32_t count) {
  Bytes b = CueBody(kTakePoints);
  for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(count >> (8 * i));
  return b;
}
// The take's labels with the size of the note after the one inside stated as
// 200 where 15 bytes follow.
Bytes BrokenLabels() {
  Bytes b = ListChunk("adtl", {Labl(1, "before"), Labl(2, "inside"), Labl(2, "slate clap", "note")}).body;
  b[4 + 20 + 20 + 4] = 200;
  return b;
}

class MetaDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(MetaDamage, TheChunkIsCarriedUnchangedOrLeftOut) {
  const DamageCase& c = GetParam();
  TempDir dir;
  std::vector<Chunk> source = Take{}.Chunks();
  std::vector<Chunk> expected = Take{}.Target(12000, 24000);
  if (c.body)
    At(source, c.tag).body = *c.body;
  else
    Remove(source, c.tag);
  if (c.target) {
    At(expected, c.tag).body = *c.target;
  } else {
    Remove(expected, c.tag);
    if (c.tag == "cue ") Remove(expected, "LISTadtl");  // no point, no label
  }
  Bytes file = Riff(source);
  file.resize(file.size() - c.cut);
  WriteFile(dir / "take.wav", file);
  const RunResult r = dir.Run({"take", "t", "/Meta", "/ss:12000", "/cs:24000"});
  EXPECT_EQ(r.status, 0) << r.out;
  ExpectChunks(ReadFile(dir / "t.wav"), expected);
  // One line names the chunk and says what became of it.
  if (*c.named != 0) {
    const std::vector<std::string> lines = LinesWith(r.out, c.named);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_NE(lines[0].find(c.target ? "unchanged" : "left out"), std::string::npos) << lines[0];
  }
  EXPECT_NE(r.out.find("\n24000 samples, duration 0.500 seconds"), std::string::npos) << r.out;
  // View lists what the walk finds and reads no more.
  EXPECT_EQ(dir.Run({"take", "/v"}).status, 0);
}

const IxmlTimes kMovedTimes{kTenHours + 12000, kTenHours + 12000, 48000};

INSTANTIATE_TEST_SUITE_P(
    E2E, MetaDamage,
    ::testing::Values(
        // A bext too short for its time reference is carried as it is; iXML
        // then moves its own reference.
        DamageCase{"ShortBext", "bext", BextBody(kTenHours, 345), BextBody(kTenHours, 345), "bext"},
        DamageCase{"BextOfTheLeastSize", "bext", BextBody(kTenHours, 346), BextBody(kTenHours + 12000, 346), ""},
        DamageCase{"NoBext", "bext", std::nullopt, std::nullopt, ""},
        // An iXML whose elements cannot be read is carried unchanged, and one
        // larger than 1 MiB; 1 MiB itself is moved.
        DamageCase{"UnclosedIxml", "iXML", UnclosedIxml(), UnclosedIxml(), "iXML"},
        DamageCase{"IxmlWithoutNumber", "iXML", NoNumberIxml(), NoNumberIxml(), "iXML"},
        DamageCase{"IxmlPastOneMebibyte", "iXML", LargeIxml(1048577, IxmlTimes{}), LargeIxml(1048577, IxmlTimes{}),
                   "iXML"},
        DamageCase{"IxmlOfOneMebibyte", "iXML", LargeIxml(1048576, IxmlTimes{}), LargeIxml(1048576, kMovedTimes), ""},
        // A cue whose count disagrees with its size is left out, its labels with it.
        DamageCase{"CueCountTooHigh", "cue ", CueCounting(4), std::nullopt, "cue "},
        DamageCase{"CueCountTooLow", "cue ", CueCounting(2), std::nullopt, "cue "},
        DamageCase{"CueCountAtTheTop", "cue ", CueCounting(0x80000003u), std::nullopt, "cue "},
        DamageCase{"CueWithoutCount", "cue ", Bytes{1, 0}, std::nullopt, "cue "},
        // An adtl entry whose size runs past its list ends the list: the entries
        // before it follow their points.
        DamageCase{"AdtlEntryPastItsList", "LISTadtl", BrokenLabels(), ListChunk("adtl", {Labl(2, "inside")}).body, ""},
        // A chunk behind the data whose size runs past the end of the file.
        DamageCase{"PastTheEnd", "zEnd", Pattern(1004), std::nullopt, "", 1000}),
    ::testing::PrintToStringParamName());

// ---------------------------------------------------------------------------
// Other readers of WAV files read the target as the take's slice.

bool Installed(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(MetaReaders, FfprobeReadsTheMovedTimeReference) {
  if (!Installed("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  TempDir dir;
  WriteFile(dir / "take.wav", Take{}.File());
  const std::string probe = "ffprobe -v error -show_entries format_tags=time_reference -of default=nw=1:nk=1 ";
  RunResult r = dir.Shell(probe + "take.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1728000000\n");
  for (const auto& [range, start] :
       {std::pair<std::string, std::uint64_t>{"/ss:12000 /cs:24000", 12000}, {"/st:0.5", 24000}, {"/cs:10", 0}}) {
    SCOPED_TRACE(range);
    ASSERT_EQ(dir.Shell(ShellQuote(KLIPSTER_BIN) + " take t /o /Meta " + range).status, 0);
    r = dir.Shell(probe + "t.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(kTenHours + start) + "\n");
  }
}

TEST(MetaReaders, SoxReadsTheSamplesOfTheSlice) {
  if (!Installed("sox")) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  WriteFile(dir / "take.wav", Take{}.File());
  ASSERT_EQ(dir.Run({"take", "t", "/Meta", "/ss:12000", "/cs:24000"}).status, 0);
  ASSERT_EQ(dir.Run({"{", "take", "/ss:100", "/cs:50", "}", "{", "take", "/ss:0", "}", "u", "/Meta"}).status, 0);
  const RunResult r = dir.Shell("sox t.wav -t raw t.raw && sox u.wav -t raw u.raw");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir / "t.raw") == Frames(TakeData(), 12000, 24000));
  Bytes both = Frames(TakeData(), 100, 50);
  Append(both, TakeData());
  EXPECT_TRUE(ReadFile(dir / "u.raw") == both);
}

}  // namespace

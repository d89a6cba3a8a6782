// The metadata plan: the chunks of the first source a target carries, in its
// order, bext's time reference moved by the first frame copied and iXML's with
// it; the cue points of every source that lie in its parts, at the frames where
// they land, with IDs unique across the sources and the labels following them;
// and the one line said for each chunk left out or carried unchanged.
#include "wave/MetaChunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/RiffChunks.h"
#include "support/StdoutCapture.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

constexpr Format kFormat{1, 2, 48000, 16};  // 4 bytes a frame
constexpr std::uint32_t kFrames = 1000;

Chunk Fmt() { return Chunk{"fmt ", FmtBody(kFormat)}; }
Chunk Data() { return Chunk{"data", Pattern(kFrames * 4)}; }

// An iXML text whose only time element is the time reference.
std::string Ixml(std::uint64_t reference) {
  return "<BWFXML><BEXT><BWF_TIME_REFERENCE_LOW>" + std::to_string(reference) +
         "</BWF_TIME_REFERENCE_LOW><BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH></BEXT></BWFXML>";
}

// The entries of a LIST body, behind its type.
std::vector<Chunk> Entries(const Bytes& list) {
  std::vector<Chunk> entries;
  for (std::size_t at = 4; at + 8 <= list.size();) {
    const std::uint32_t size = Get32(list, at + 4);
    entries.push_back(Chunk{BytesText(Slice(list, at, 4)), Slice(list, at + 8, size)});
    at += 8 + size + size % 2;
  }
  return entries;
}

class MetaPlanTest : public TempDirTest {
protected:
  // The file of the chunks, its path.
  std::string Write(const char* name, const std::vector<Chunk>& chunks) const {
    WriteFile(Path(name), Riff(chunks));
    return Path(name);
  }

  // The carried chunks as "tag size", in order.
  static std::vector<std::string> Listed(const CTargetHeader& header) {
    std::vector<std::string> listed;
    for (const SCarriedChunk& c : header.Chunks())
      listed.push_back(std::string(c.tag, 4) + " " + std::to_string(c.size));
    return listed;
  }

  // The body a carried chunk gets: its own, or what it is copied from, without
  // the patch.
  static Bytes BodyOf(const SCarriedChunk& c, const std::string& from) {
    return c.from == 0 ? Bytes(c.body.begin(), c.body.end()) : ReadAt(from, c.fromOffset, c.size);
  }
};

// bext and iXML move by the first frame (each bext from its own reference, iXML
// from the first bext's), the chunks klipster does not know come as they are,
// the fillers and the chunks computed from the samples are left out silently,
// smpl with a line; the points of every cue chunk that lie in the part land
// where it does, in the place of the first, with their labels from every adtl
// list in the place of the first.
TEST_F(MetaPlanTest, CarriesTheFirstSourcesChunksInItsOrder) {
  const std::string path = Write(
      "a.wav", {Fmt(), Chunk{"fact", Bytes(4, 0)}, Chunk{"bext", BextBody(1000)}, Chunk{"JUNK", Bytes(10, 0)},
                Chunk{"iXML", TextBytes(Ixml(7))}, Chunk{"zUnk", Bytes{1, 2, 3, 4, 5}}, Chunk{"smpl", Pattern(60)},
                Chunk{"cue ", CueBody({{1, 100}, {2, 300}, {3, 600}})}, Data(), Chunk{"levl", Pattern(40)},
                ListChunk("adtl", {Labl(1, "one"), Labl(2, "two", "note"), Ltxt(2, 50, "region"), Labl(3, "three")}),
                Chunk{"bext", BextBody(5000)}, Chunk{"cue ", CueBody({{4, 250}})}, ListChunk("adtl", {Labl(2, "more")}),
                Chunk{"MD5 ", Pattern(16)}, Chunk{"zEnd", TextBytes("tail")}});
  CWave source(SOpenSource{path.c_str()});
  CTargetHeader header(source.Header());
  StdoutCapture capture;
  const CMetaPlan plan(source);
  const SCopiedPart part{0, 200, 400, 0};
  plan.CarryInto(header, std::span<const SCopiedPart>(&part, 1));
  EXPECT_EQ(capture.Finish(), "chunk smpl of file " + path + " left out: it holds positions klipster does not move\n");

  const std::string movedIxml = Ixml(1200);
  const std::vector<Chunk> labels = {Labl(2, "two", "note"), Ltxt(2, 50, "region"), Labl(2, "more")};
  ASSERT_EQ(Listed(header),
            (std::vector<std::string>{"bext 602", "iXML " + std::to_string(movedIxml.size()), "zUnk 5", "cue  52",
                                      "LIST " + std::to_string(ListChunk("adtl", labels).body.size()), "bext 602",
                                      "zEnd 4"}));
  const std::vector<SCarriedChunk>& carried = header.Chunks();
  for (const auto& [index, reference] : {std::pair<std::size_t, std::uint64_t>{0, 1200}, {5, 5200}}) {
    const SCarriedChunk& bext = carried[index];
    SCOPED_TRACE(index);
    EXPECT_EQ(bext.from, source.Handle());
    EXPECT_EQ(BodyOf(bext, path), BextBody(reference - 200));
    EXPECT_TRUE(bext.patched);
    EXPECT_EQ(bext.patchAt, kBextTimeReferenceAt);
    EXPECT_EQ(bext.patchValue, reference);
  }
  EXPECT_EQ(BytesText(BodyOf(carried[1], path)), movedIxml);
  EXPECT_EQ(BodyOf(carried[2], path), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_FALSE(carried[2].patched);
  EXPECT_EQ(BodyOf(carried[3], path), CueBody({{2, 100}, {4, 50}}));
  EXPECT_EQ(Entries(BodyOf(carried[4], path)), labels);
  EXPECT_EQ(BodyOf(carried[6], path), TextBytes("tail"));
}

// Two sources, the first twice: a point lands at its part's landing plus its
// distance from the part's start (the first frame is in, the frame behind the
// part out); an ID a point before it took gets the lowest free one, a second
// point of one ID in a source is left out; labels follow their points with the
// IDs those got.
TEST_F(MetaPlanTest, PointsOfEverySourceLandWithUniqueIds) {
  const std::string a = Write("a.wav", {Fmt(), Chunk{"cue ", CueBody({{1, 100}, {2, 300}, {3, 700}})}, Data(),
                                        ListChunk("adtl", {Labl(1, "a one"), Labl(2, "a two"), Labl(3, "a three")})});
  const std::string b =
      Write("b.wav", {Fmt(), Chunk{"cue ", CueBody({{2, 50}, {1, 10}, {7, 500}, {9, 400}, {1, 20}})}, Data(),
                      ListChunk("adtl", {Labl(7, "b seven"), Labl(2, "b two"), Labl(1, "b one"), Labl(9, "b nine")})});
  CWave first(SOpenSource{a.c_str()});
  CWave second(SOpenSource{b.c_str()});
  CMetaPlan plan(first);
  ASSERT_EQ(plan.AddSource(second), 1u);
  const SCopiedPart parts[] = {{0, 200, 400, 0}, {1, 10, 390, 400}, {0, 250, 100, 790}};
  CTargetHeader header(first.Header());
  plan.CarryInto(header, parts);

  ASSERT_EQ(Listed(header).size(), 2u);
  EXPECT_EQ(BodyOf(header.Chunks()[0], a), CueBody({{2, 100}, {1, 440}, {3, 400}, {4, 840}}));
  EXPECT_EQ(Entries(BodyOf(header.Chunks()[1], a)),
            (std::vector<Chunk>{Labl(2, "a two"), Labl(1, "b two"), Labl(3, "b one"), Labl(4, "a two")}));
}

// A first source without points: the points of a later one stand behind the
// first's chunks. A point that would land past 32 bits is left out, and an adtl
// entry too short for an ID is no label.
TEST_F(MetaPlanTest, PointsOfALaterSourceFollowTheFirstSourcesChunks) {
  const std::string plain = Write("plain.wav", {Fmt(), Chunk{"zOwn", TextBytes("mine")}, Data()});
  const std::string b = Write(
      "b.wav", {Fmt(), Chunk{"cue ", CueBody({{5, 100}, {6, 300}, {8, 301}, {0, 200}})}, Data(),
                ListChunk("adtl", {Labl(8, "past"), Chunk{"labl", Bytes{0, 0}}, Labl(6, "top"), Labl(5, "low")})});
  CWave first(SOpenSource{plain.c_str()});
  CWave second(SOpenSource{b.c_str()});
  CMetaPlan plan(first);
  const ULONG index = plan.AddSource(second);
  const SCopiedPart parts[] = {{0, 0, 10, 0}, {index, 0, kFrames, 0xFFFFFFFFull - 300}};
  CTargetHeader header(first.Header());
  plan.CarryInto(header, parts);

  EXPECT_EQ(Listed(header), (std::vector<std::string>{"zOwn 4", "cue  76", "LIST 36"}));
  ASSERT_EQ(header.Chunks().size(), 3u);
  EXPECT_EQ(BodyOf(header.Chunks()[1], plain),
            CueBody({{5, 0xFFFFFFFFu - 200}, {6, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu - 100}}));
  EXPECT_EQ(Entries(BodyOf(header.Chunks()[2], plain)), (std::vector<Chunk>{Labl(6, "top"), Labl(5, "low")}));

  // The first source's part alone: no point, so neither cue nor labels.
  CTargetHeader alone(first.Header());
  plan.CarryInto(alone, std::span<const SCopiedPart>(parts, 1));
  EXPECT_EQ(Listed(alone), (std::vector<std::string>{"zOwn 4"}));
}

// Each chunk that is left out or carried unchanged gets one line that names it
// and its file: a short bext and an iXML whose elements cannot be read come as
// they are (every readable iXML is moved, each its own), plst and smpl stay
// out, a cue
// chunk larger than 16 MiB is not read, and the next one, whose count disagrees
// with its size, is left out, and with them the labels.
TEST_F(MetaPlanTest, SaysALineForEveryChunkLeftOutOrCarriedUnchanged) {
  const std::string unclosed = "<BWFXML><BWF_TIME_REFERENCE_LOW>9</BWFXML>";
  Bytes head =
      Riff({Fmt(), Chunk{"bext", BextBody(1000, 345)}, Chunk{"iXML", TextBytes(unclosed)}, Chunk{"plst", Bytes(16, 1)},
            Chunk{"iXML", TextBytes(Ixml(40))}, Chunk{"smpl", Pattern(60)}, Chunk{"iXML", TextBytes(Ixml(60))}});
  // Then a cue chunk of 16 MiB and 4 bytes, a hole in the file, and the rest.
  constexpr std::uint32_t kLarge = 16 * 1024 * 1024 + 4;
  PutTag(head, "cue ");
  Put32(head, kLarge);
  Bytes wrongCount = CueBody({{1, 100}, {2, 300}});
  Set32(wrongCount, 0, 3);
  const Bytes rest =
      ChunkBytes({Data(), ListChunk("adtl", {Labl(1, "one"), Labl(2, "two")}), Chunk{"cue ", wrongCount}});
  Set32(head, 4, static_cast<std::uint32_t>(head.size() - 8 + kLarge + rest.size()));
  const std::string path = Path("a.wav");
  WriteSparse(path, head, kLarge, {{kLarge, rest}});

  CWave source(SOpenSource{path.c_str()});
  CTargetHeader header(source.Header());
  StdoutCapture capture;
  const CMetaPlan plan(source);
  const SCopiedPart part{0, 5, kFrames - 5, 0};
  plan.CarryInto(header, std::span<const SCopiedPart>(&part, 1));
  const std::string of = " of file " + path + " ";
  EXPECT_EQ(capture.Finish(), "chunk bext" + of + "carried unchanged: shorter than 346 bytes\n" +  //
                                  "chunk iXML" + of + "carried unchanged: its time elements cannot be read\n" +
                                  "chunk plst" + of + "left out: it holds positions klipster does not move\n" +
                                  "chunk smpl" + of + "left out: it holds positions klipster does not move\n" +
                                  "chunk cue " + of + "left out: larger than 16 MiB\n" +  //
                                  "chunk cue " + of + "left out: its count disagrees with its size\n");

  const std::vector<SCarriedChunk>& carried = header.Chunks();
  ASSERT_EQ(Listed(header), (std::vector<std::string>{"bext 345", "iXML " + std::to_string(unclosed.size()),
                                                      "iXML " + std::to_string(Ixml(45).size()),
                                                      "iXML " + std::to_string(Ixml(65).size())}));
  EXPECT_FALSE(carried[0].patched);
  EXPECT_EQ(BodyOf(carried[0], path), BextBody(1000, 345));
  EXPECT_EQ(BytesText(BodyOf(carried[1], path)), unclosed);
  EXPECT_EQ(BytesText(BodyOf(carried[2], path)), Ixml(45));
  EXPECT_EQ(BytesText(BodyOf(carried[3], path)), Ixml(65));
}

// A second cue chunk's points join the first's, a clashing ID replaced by a free
// one; a region that runs past the end of its part is cut there.
TEST_F(MetaPlanTest, LaterCueChunksJoinAndRegionsEndWithTheirPart) {
  const std::string path =
      Write("a.wav", {Fmt(), Chunk{"cue ", CueBody({{1, 100}, {2, 500}})}, Data(),
                      ListChunk("adtl", {Ltxt(1, 800, "long"), Ltxt(2, 50, "short"), Labl(1, "one")}),
                      Chunk{"cue ", CueBody({{1, 300}, {7, 400}})}});
  CWave source(SOpenSource{path.c_str()});
  CTargetHeader header(source.Header());
  const CMetaPlan plan(source);
  const SCopiedPart part{0, 50, 500, 0};  // frames 50 to 549
  plan.CarryInto(header, std::span<const SCopiedPart>(&part, 1));
  ASSERT_EQ(Listed(header).size(), 2u);
  EXPECT_EQ(BodyOf(header.Chunks()[0], path), CueBody({{1, 50}, {2, 450}, {3, 250}, {7, 350}}));
  EXPECT_EQ(Entries(BodyOf(header.Chunks()[1], path)),
            (std::vector<Chunk>{Ltxt(1, 450, "long"), Ltxt(2, 50, "short"), Labl(1, "one")}));
}

// What /meta does not move it says: a second fmt, a chunk behind the data that
// runs past the end of the file, a later source's cue chunk that does, a time
// reference that would pass 64 bits (bext and iXML carried unchanged).
TEST_F(MetaPlanTest, SaysWhatItDoesNotMove) {
  constexpr std::uint64_t kTop = ~std::uint64_t{0} - 10;
  const std::string topIxml =
      "<A><BWF_TIME_REFERENCE_LOW>4294967280</BWF_TIME_REFERENCE_LOW>"
      "<BWF_TIME_REFERENCE_HIGH>4294967295</BWF_TIME_REFERENCE_HIGH></A>";
  Bytes file = Riff({Fmt(), Chunk{"bext", BextBody(kTop)}, Chunk{"iXML", TextBytes(Ixml(7))},
                     Chunk{"iXML", TextBytes(topIxml)}, Data(), Chunk{"fmt ", FmtBody(Format{1, 1, 8000, 8})}});
  const Bytes cut = ChunkBytes({{"LIST", Pattern(40)}});
  file.insert(file.end(), cut.begin(), cut.begin() + 20);  // its body runs past the end
  Set32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
  WriteFile(Path("a.wav"), file);
  Bytes later = Riff({Fmt(), Data()});
  const Bytes laterCue = ChunkBytes({{"cue ", CueBody({{1, 10}, {2, 20}})}});
  later.insert(later.end(), laterCue.begin(), laterCue.end() - 8);
  WriteFile(Path("b.wav"), later);

  CWave first(SOpenSource{Path("a.wav").c_str()});
  CWave second(SOpenSource{Path("b.wav").c_str()});
  StdoutCapture capture;
  CMetaPlan plan(first);
  const ULONG index = plan.AddSource(second);
  const SCopiedPart parts[] = {{0, 20, 10, 0}, {index, 0, 100, 10}};
  CTargetHeader header(first.Header());
  plan.CarryInto(header, parts);
  const std::string a = " of file " + Path("a.wav") + " ";
  EXPECT_EQ(capture.Finish(), "chunk fmt " + a + "left out: a second format chunk\n" +  //
                                  "chunk LIST" + a + "left out: it runs past the end of the file\n" +
                                  "chunk cue  of file " + Path("b.wav") +
                                  " left out: it runs past the end of the file\n" + "chunk bext" + a +
                                  "carried unchanged: its time reference would pass 64 bits\n" + "chunk iXML" + a +
                                  "carried unchanged: its time reference would pass 64 bits\n");
  ASSERT_EQ(Listed(header), (std::vector<std::string>{"bext 602", "iXML " + std::to_string(Ixml(27).size()),
                                                      "iXML " + std::to_string(topIxml.size())}));
  EXPECT_FALSE(header.Chunks()[0].patched);
  EXPECT_EQ(BytesText(BodyOf(header.Chunks()[1], Path("a.wav"))), Ixml(27));  // its own reference, not bext's
  EXPECT_EQ(BytesText(BodyOf(header.Chunks()[2], Path("a.wav"))), topIxml);
}

}  // namespace

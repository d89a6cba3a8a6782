// End-to-end: RIFF takes past 4 GiB whose 32-bit sizes kept only their low 32
// bits. Sparse files of 5 and 9 GiB (the size wrapped once and twice) with marks
// at known frames are viewed, copied, cut by lists and carried with /meta on
// their true size, said in one line; appending to one is refused; a target
// planned past 4 GiB - 1 from one is RF64. A real take of about 4.5 GB on the
// tmpfs is read once.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "support/Klipster.h"
#include "support/LargeFolder.h"
#include "support/Rf64Bytes.h"
#include "support/RiffChunks.h"
#include "support/SmallDisk.h"

using namespace ktest;

namespace {

constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
const Format kMono8{1, 1, 8000, 8};  // a frame is a byte

// A mark at a frame of the sample data.
struct Mark {
  std::uint64_t frame;
  Bytes bytes;
};

// A take of header, dataBytes of sample data (zeros, a hole, but for the marks)
// and tail, whose RIFF and data size fields hold the low 32 bits of the true
// sizes, as a program that kept them in 32 bits writes them.
void WriteWrapped(const fs::path& path, Bytes header, std::uint64_t dataBytes, const std::vector<Mark>& marks,
                  const Bytes& tail) {
  Set32(header, header.size() - 4, static_cast<std::uint32_t>(dataBytes));
  Set32(header, 4, static_cast<std::uint32_t>(header.size() - 8 + dataBytes + tail.size()));
  WriteSparse(path, header, dataBytes);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const Mark& m : marks) {
    out.seekp(static_cast<std::streamoff>(header.size() + m.frame));
    out.write(reinterpret_cast<const char*>(m.bytes.data()), static_cast<std::streamsize>(m.bytes.size()));
  }
  out.seekp(0, std::ios::end);
  out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
}

std::string NoteOf(const std::string& name, std::uint64_t dataBytes, const std::string& more = "") {
  return "file " + name + " says " + std::to_string(static_cast<std::uint32_t>(dataBytes)) +
         " bytes of sample data and holds " + std::to_string(dataBytes) + more + ": read as a RIFF file past 4 GiB\n";
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The 5 GiB take: canonical header, wrapped once, 77 bytes that are no chunk
// behind its data.
class Wrapped5GiB : public ::testing::Test {
protected:
  void SetUp() override {
    WriteWrapped(dir / "take.wav", Header(kMono8, 0), kData, {{0, first}, {kAcross, across}, {kLast, last}},
                 Bytes(77, 0x01));
  }
  static constexpr std::uint64_t kData = (5ull << 30) - 44;
  static constexpr std::uint64_t kAcross = 536870ull * 8000;  // 7296 frames before 4 GiB
  static constexpr std::uint64_t kLast = kData - 16384;
  const Bytes first = Pattern(8000, 1);
  const Bytes across = Pattern(16384, 2);
  const Bytes last = Pattern(16384, 3);
  TempDir dir;
};

TEST_F(Wrapped5GiB, IsViewedCopiedAndCutOnItsTrueSize) {
  const std::string note = NoteOf("take.wav", kData, " and 77 bytes more");
  RunResult r = dir.Run({"take", "/v"});
  EXPECT_EQ(r.out.substr(0, r.out.find("duration")),
            "file:       take.wav\n" + note + "file size   5368709076 byte\nsamples     5368709076\n");
  EXPECT_EQ(r.status, 0);

  // A range across 4 GiB and the last frames, in frames and in seconds; the
  // run says the line once.
  r = dir.Run({"take", "a", "/ss:" + std::to_string(kAcross), "/cs:16384"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, note), 1u) << r.out;
  EXPECT_EQ(ReadFile(dir / "a.wav"), Canonical(kMono8, across));
  r = dir.Run({"take", "b", "/st:671088.586", "/sb:1"});  // the time wins: frame 5368708688
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir / "b.wav"), Canonical(kMono8, Slice(last, 5368708688 - kLast, kData - 5368708688)));

  // A cut list on the true size: a clip beyond 4 GiB, and one past the end cut
  // to it.
  WriteText(dir / "cuts.txt", "0\t1\tfirst\n536870\t536872\tacross\n671088\t671089\tend\n");
  r = dir.Run({"take", "clip", "/cuts:cuts.txt"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, note), 1u) << r.out;
  EXPECT_EQ(ReadFile(dir / "clip-001-first.wav"), Canonical(kMono8, first));
  EXPECT_EQ(ReadFile(dir / "clip-002-across.wav"), Canonical(kMono8, Slice(across, 0, 16000)));
  const std::uint64_t endFrame = 671088ull * 8000;
  EXPECT_EQ(ReadFile(dir / "clip-003-end.wav"), Canonical(kMono8, Slice(last, endFrame - kLast, kData - endFrame)));
  EXPECT_NE(r.out.find("clip 3 ends past the end of the source"), std::string::npos) << r.out;
}

// Its header cannot describe it grown: refused before anything is written, and
// without the note, which the target's reading does not say.
TEST_F(Wrapped5GiB, AnAppendIsRefused) {
  WriteFile(dir / "more.wav", Canonical(kMono8, Pattern(100)));
  const Bytes head = ReadAt(dir / "take.wav", 0, 44);
  const RunResult r = dir.Run({"more", "take", "/a"});
  EXPECT_EQ(r.out, "file take.wav is past 4 GiB but not RF64: write a new target\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fs::file_size(dir / "take.wav"), 44 + kData + 77);
  EXPECT_EQ(ReadAt(dir / "take.wav", 0, 44), head);
}

// The 9 GiB take: a bext chunk before its data, wrapped twice, a LIST chunk
// behind it.
TEST(Wrapped9GiB, KeepsItsChunksAndTimeReferenceOnItsTrueSize) {
  TempDir dir;
  const std::uint64_t reference = 8000ull * 3600 * 10;  // 10:00:00
  const Bytes header = ChunkFile({{"fmt ", FmtBody(kMono8)}, {"bext", BextBody(reference)}, {"data", {}}});
  const std::uint64_t data = (9ull << 30) - header.size();
  const std::uint64_t across = 1073741ull * 8000;  // 6592 frames before 8 GiB
  const Bytes mark = Pattern(16384, 4);
  const Bytes list = ChunkBytes({ListChunk("INFO", {{"ICMT", TextBytes("take")}})});
  WriteWrapped(dir / "take.wav", header, data, {{across, mark}}, list);

  const std::string note = NoteOf("take.wav", data);
  RunResult r = dir.Run({"take", "/v"});
  EXPECT_EQ(r.out.substr(0, r.out.find("duration")), "file:       take.wav\n" + note + "file size   " +
                                                         std::to_string(data) + " byte\nsamples     " +
                                                         std::to_string(data) + "\n");
  EXPECT_NE(r.out.find("\nchunks      bext 602, LIST 16\n"), std::string::npos) << r.out;

  // 64-bit frame figures of a RIFF source; /meta moves the time reference by
  // them and carries the chunk behind the wrapped data.
  r = dir.Run({"take", "clip", "/meta", "/ss:" + std::to_string(across), "/cs:16384"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, note), 1u) << r.out;
  const std::vector<Chunk> chunks = ChunksOf(ReadFile(dir / "clip.wav"));
  EXPECT_EQ(TagsOf(chunks), (std::vector<std::string>{"fmt ", "bext", "LIST", "data"}));
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(Get64(chunks[1].body, 338), reference + across);
  EXPECT_EQ(chunks[3].body, mark);
}

// A target planned past 4 GiB - 1 is RF64 from the start, as from any source;
// a full disk ends the copy after its first buffers.
class WrappedTarget : public SmallDisk {};

TEST_F(WrappedTarget, IsRf64WhenPlannedPast4GiB) {
  const std::uint64_t data = (5ull << 30) - 44;
  WriteWrapped(dir / "take.wav", Header(kMono8, 0), data, {}, {});
  RunResult r = dir.Run({"take", "small/whole"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Disk Full"), std::string::npos) << r.out;
  EXPECT_EQ(BytesText(ReadAt(dir / "small" / "whole.wav", 0, 4)), "RF64");
  fs::remove(dir / "small" / "whole.wav");
  r = dir.Run({"take", "small/part", "/ss:4294967000", "/cs:1000"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir / "small" / "part.wav"), Canonical(kMono8, Bytes(1000, 0)));
}

// A real take of about 4.5 GB on the tmpfs, every frame (16-bit stereo) holding
// its own number: what is copied from around 4 GiB and from its end are those
// frames.
TEST(WrappedRealTake, IsReadWithItsTrueSize) {
  constexpr std::uint64_t kFrames = 1125000000;  // 4.5 GB of 4-byte frames
  const Format f{1, 2, 48000, 16};
  LargeFolder large;
  if (const std::string why = large.Make(kFrames * 4 + (600ull << 20)); !why.empty()) GTEST_SKIP() << why;
  {
    Bytes header = Header(f, 0);
    Set32(header, 40, static_cast<std::uint32_t>(kFrames * 4));
    Set32(header, 4, static_cast<std::uint32_t>(kFrames * 4 + 36));
    std::ofstream out(large / "take.wav", std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::vector<std::uint32_t> block(1 << 22);
    for (std::uint64_t frame = 0; frame < kFrames; frame += block.size()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), kFrames - frame));
      for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<std::uint32_t>(frame + i);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 4));
    }
    ASSERT_TRUE(out.good());
  }
  const auto framesFrom = [](std::uint64_t start, std::uint64_t count) {
    Bytes b;
    for (std::uint64_t i = 0; i < count; ++i) Put32(b, static_cast<std::uint32_t>(start + i));
    return b;
  };
  const std::string klipster = ShellQuote(KLIPSTER_BIN);
  const auto run = [&large](const std::string& command) {
    std::system(("cd " + ShellQuote(large.path().string()) + " && " + command + " >out.txt 2>&1").c_str());
    return ReadText(large / "out.txt");
  };
  const std::string note = NoteOf("take.wav", kFrames * 4);
  std::string out = run(klipster + " take /v");
  EXPECT_EQ(out.substr(0, out.find("duration")),
            "file:       take.wav\n" + note + "file size   4500000000 byte\nsamples     1125000000\n");
  const std::uint64_t across = (k4GiB / 4) - 1000;
  out = run(klipster + " take a /ss:" + std::to_string(across) + " /cs:2000 /async");
  EXPECT_EQ(Count(out, note), 1u) << out;
  EXPECT_EQ(ReadFile(large / "a.wav"), Canonical(f, framesFrom(across, 2000)));
  WriteText(large / "cuts.txt", "23437.4375 23500 end\n");  // the last 3000 frames, past the end
  out = run(klipster + " take clip /cuts:cuts.txt");
  EXPECT_EQ(ReadFile(large / "clip-001-end.wav"), Canonical(f, framesFrom(kFrames - 3000, 3000))) << out;
}

}  // namespace

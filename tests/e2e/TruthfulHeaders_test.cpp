// End-to-end: headers that never lie. An empty target states its own length; a
// /meta /o overwrite with a header of 20 MB leaves a file that reads as a WAV
// file after a kill at any moment and after a full disk, the same file; a chunk
// of 4 GiB or more is left out and said; bytes of a tag block behind the data
// refuse an append; the first fmt chunk is the format; a chunk that runs past
// the end of its file is said.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/Klipster.h"
#include "support/Rf64Bytes.h"
#include "support/RiffChunks.h"
#include "support/SmallDisk.h"

using namespace ktest;

namespace {

const Format kStereo;  // 16-bit, 44100 frames per second

// Why the bytes are no WAV file a reader can take, or "": RIFF and WAVE, a
// RIFF size within the file, chunks whose bodies lie in it up to "data", the
// first "fmt " before it with at least 16 bytes, the data within the file.
std::string WhyNoWav(const Bytes& file) {
  if (file.size() < 12 || BytesText(Slice(file, 0, 4)) != "RIFF" || BytesText(Slice(file, 8, 4)) != "WAVE")
    return "no RIFF/WAVE head";
  if (Get32(file, 4) > file.size() - 8) return "a RIFF size past the end";
  bool fmt = false;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::string tag = BytesText(Slice(file, at, 4));
    const std::uint64_t size = Get32(file, at + 4);
    if (size > file.size() - at - 8) return "chunk " + tag + " at " + std::to_string(at) + " runs past the end";
    if (tag == "fmt " && !fmt) {
      if (size < 16) return "a short fmt chunk";
      fmt = true;
    }
    if (tag == "data") return fmt ? "" : "data before fmt";
    at += 8 + size + size % 2;
  }
  return "no data chunk";
}

std::uint64_t InodeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A take whose iXML chunk (larger than 1 MiB, so carried as it is) makes a /meta
// target's header 20 MB long.
Bytes LargeHeaderTake(const Bytes& data) {
  std::string xml = "<BWFXML><NOTE>";
  xml.append(20u << 20, 'x');
  xml += "</NOTE></BWFXML>";
  return Riff({Chunk{"fmt ", FmtBody(kStereo)}, Chunk{"iXML", TextBytes(xml)}, Chunk{"data", data}});
}

// A target that received nothing states its own length: RIFF size = length - 8,
// 36 for the canonical 44 bytes (not 44, which claims 8 bytes it does not hold),
// new or replacing a longer file, with chunks carried, with a fact count.
TEST(EmptyTargets, StateTheirOwnLength) {
  TempDir dir;
  WriteFile(dir / "s.wav", Canonical(kStereo, Pattern(4000)));
  WriteFile(dir / "f.wav", Canonical(Format{3, 1, 8000, 32}, Pattern(4000)));
  WriteFile(dir / "m.wav", Riff({Chunk{"fmt ", FmtBody(kStereo)}, ListChunk("INFO", {Chunk{"INAM", TextBytes("x")}}),
                                 Chunk{"data", Pattern(4000)}}));
  WriteFile(dir / "old.wav", Canonical(kStereo, Pattern(40000, 3)));
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* target;
    std::size_t length;
  } cases[] = {
      {"new", {"s", "e1", "/cs:0"}, "e1.wav", 44},
      {"overwritten", {"s", "old", "/o", "/ss:5", "/es:5"}, "old.wav", 44},
      {"appended to a missing one", {"s", "e2", "/a", "/cs:0"}, "e2.wav", 44},
      {"with chunks", {"m", "e3", "/meta", "/cs:0"}, "e3.wav", 44 + 8 + 14},
      {"with a fact count", {"f", "e4", "/cs:0"}, "e4.wav", 44 + 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult r = dir.Run(c.args);
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes target = ReadFile(dir / c.target);
    ASSERT_EQ(target.size(), c.length);
    EXPECT_EQ(Get32(target, 4), c.length - 8);
    EXPECT_EQ(WhyNoWav(target), "");
  }
  EXPECT_EQ(ReadFile(dir / "e1.wav"), Header(kStereo, 0));
}

// Killed 1 to 9 ms into a /meta /o run whose header is 20 MB, over and over: the
// target is the old file, the new one, or a valid file between, and always the
// same file.
TEST(LargeHeaderOverwrite, ReadsAsAWavFileAfterAKillAtAnyMoment) {
  TempDir dir;
  const Bytes data = Pattern(40000);
  WriteFile(dir / "take.wav", LargeHeaderTake(data));
  WriteFile(dir / "t.wav", Canonical(Format{1, 1, 8000, 8}, Pattern(3000000, 7)));
  const std::uint64_t inode = InodeOf(dir / "t.wav");
  int finished = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const std::string sleep = "0.00" + std::to_string(1 + trial % 9);
    const RunResult r = dir.Shell(ShellQuote(KLIPSTER_BIN) + " take t /meta /o >/dev/null </dev/null & pid=$!; sleep " +
                                  sleep + "; kill -KILL $pid 2>/dev/null; wait $pid; echo $?");
    finished += r.out == "0\n" ? 1 : 0;
    const Bytes target = ReadFile(dir / "t.wav");
    ASSERT_EQ(WhyNoWav(target), "") << "after " << sleep << " s, " << target.size() << " bytes";
    EXPECT_EQ(InodeOf(dir / "t.wav"), inode);
  }
  // A run that is not killed gives the whole header.
  const RunResult r = dir.Run({"take", "t", "/meta", "/o"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<Chunk> chunks = ChunksOf(ReadFile(dir / "t.wav"));
  EXPECT_EQ(TagsOf(chunks), (std::vector<std::string>{"fmt ", "iXML", "data"}));
  EXPECT_EQ(chunks.back().body, data);
  EXPECT_LT(finished, 40) << "no trial met the run";
}

// A disk too full for the long header: the run is refused with the write error
// and leaves the canonical empty header of the format, still the same file with
// its mode.
class LargeHeaderOverwriteDisk : public SmallDisk {
  unsigned SizeKiB() const override { return 24 * 1024; }
};

TEST_F(LargeHeaderOverwriteDisk, LeavesAValidFileWhenTheDiskIsFull) {
  WriteFile(dir / "take.wav", LargeHeaderTake(Pattern(4000)));
  WriteFile(dir / "small" / "t.wav", Canonical(kStereo, Pattern(4u << 20, 7)));
  fs::permissions(dir / "small" / "t.wav", fs::perms(0640));
  WriteFile(dir / "small" / "fill", Bytes(16u << 20, 1));
  const std::uint64_t inode = InodeOf(dir / "small" / "t.wav");
  const RunResult r = dir.Run({"take", "small/t", "/meta", "/o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("WriteError on file small/t.wav, rc = 112 (No space left on device)"), std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(dir / "small" / "t.wav"), Header(kStereo, 0));
  EXPECT_EQ(InodeOf(dir / "small" / "t.wav"), inode);
  EXPECT_EQ(fs::status(dir / "small" / "t.wav").permissions() & fs::perms::all, fs::perms(0640));
}

// A carried chunk's size must fit its 32-bit field: one of 4 GiB (its size from
// ds64's table) is left out and said; the copy goes on.
TEST(LargeChunks, OfFourGiBAreLeftOutWithALine) {
  TempDir dir;
  const Bytes data = Pattern(4000);
  Rf64Layout layout;
  layout.dataSize = data.size();
  layout.table = {{"zBig", std::uint64_t{1} << 32}};
  layout.chunks = {{"zOwn", TextBytes("kept")}};
  Bytes head = Rf64Header(kStereo, layout);
  // The big chunk behind the data: its 32-bit size says "see ds64".
  head.insert(head.end(), data.begin(), data.end());
  PutTag(head, "zBig");
  Put32(head, 0xFFFFFFFFu);
  WriteSparse(dir / "s.wav", head, std::uint64_t{1} << 32);
  const RunResult r = dir.Run({"s", "t", "/meta"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("chunk zBig of file s.wav left out: 4 GiB or larger\n"), std::string::npos) << r.out;
  const std::vector<Chunk> chunks = ChunksOf(ReadFile(dir / "t.wav"));
  EXPECT_EQ(TagsOf(chunks), (std::vector<std::string>{"fmt ", "zOwn", "data"}));
}

// Bytes behind a target's data that appended frames would turn into samples: an
// ID3 block behind the data, an ID3v1 block of 128 bytes at the end. Other bytes
// are what a killed run left (whole frames past the last header update) and are
// appended to.
TEST(AppendBehindTheData, IsRefusedForTagBlocks) {
  TempDir dir;
  WriteFile(dir / "s.wav", Canonical(kStereo, Pattern(400, 2)));
  Bytes id3 = Canonical(kStereo, Pattern(4000));
  Append(id3, TextBytes("ID3"));
  Append(id3, Bytes{4, 0, 0, 0, 0, 0, 0});
  Bytes tag = Canonical(kStereo, Pattern(4000));
  Append(tag, TextBytes("TAG" + std::string(125, ' ')));
  for (const Bytes& file : {id3, tag}) {
    WriteFile(dir / "t.wav", file);
    const RunResult r = dir.Run({"s", "t", "/a"});
    EXPECT_EQ(r.out, "can not append to file t.wav: it holds more than sample data\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(dir / "t.wav"), file);
  }
  WriteFile(dir / "t.wav", Canonical(kStereo, Pattern(4000), 3000));  // 1000 bytes past the stated data
  const RunResult r = dir.Run({"s", "t", "/a"});
  EXPECT_EQ(r.status, 0) << r.out;
  Bytes grown = Pattern(4000);
  Append(grown, Pattern(400, 2));
  EXPECT_EQ(ReadFile(dir / "t.wav"), Canonical(kStereo, grown));
}

// The first fmt is the format, as every reader takes it: a later one behind the
// data changes nothing and is left out of a /meta target with a line; a chunk
// behind the data that runs past the end of the file is said, not lost silently.
TEST(FirstFormat, WinsAndWhatIsLeftOutIsSaid) {
  TempDir dir;
  const Bytes data = Pattern(4000);
  Bytes file = Riff({Chunk{"fmt ", FmtBody(kStereo)}, Chunk{"data", data},
                     Chunk{"fmt ", FmtBody(Format{1, 1, 8000, 8})}, Chunk{"zEnd", TextBytes("tail")}});
  Bytes cut = ChunkBytes({ListChunk("INFO", {Chunk{"INAM", TextBytes("a title that the file does not hold")}})});
  Append(file, Slice(cut, 0, 20));
  Set32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
  WriteFile(dir / "s.wav", file);
  RunResult r = dir.Run({"s", "/v"});
  EXPECT_NE(r.out.find("samples     1000\nduration    0.023 seconds  00:00:00.023\nchannels    stereo\n"
                       "bits/sample 16\nsamples/sec 44100\n"),
            std::string::npos)
      << r.out;
  r = dir.Run({"s", "t", "/meta"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("chunk fmt  of file s.wav left out: a second format chunk\n"
                       "chunk LIST of file s.wav left out: it runs past the end of the file\n"),
            std::string::npos)
      << r.out;
  const std::vector<Chunk> chunks = ChunksOf(ReadFile(dir / "t.wav"));
  EXPECT_EQ(TagsOf(chunks), (std::vector<std::string>{"fmt ", "zEnd", "data"}));
  EXPECT_EQ(chunks.back().body, data);
}

}  // namespace

// The chunk walk: where the sample data lies and how long it is, when its size is
// unknown, which bytes behind it count as chunks, the sizes ds64 gives, the files
// it refuses; the format tag the fmt chunk stands for; what a chunk head is.
#include "wave/ChunkWalk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Rf64Bytes.h"
#include "support/RiffChunks.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

const Format kPcm;  // 16-bit stereo, 44100 frames per second
const Bytes kData = Pattern(400);

const Bytes kTail = ChunkBytes({{"zEnd", TextBytes("tail")}});

// fmt, 401 bytes of data and a chunk behind them, the data's pad byte there or not.
Bytes OddData(bool padded) {
  Bytes b = ChunkFile({{"fmt ", FmtBody(kPcm)}, {"data", Pattern(401)}});
  if (!padded) b.pop_back();
  b = Joined(b, kTail);
  Set32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
  return b;
}

// fmt, then a chunk of the size stated (its body not there), then the data.
Bytes SizedBeforeData(std::uint32_t size) {
  Bytes b = ChunkFile({{"fmt ", FmtBody(kPcm)}});
  PutTag(b, "zBig");
  Put32(b, size);
  return Joined(b, ChunkBytes({{"data", kData}}));
}

// fmt, empty chunks, then the data: fmt and data make two more chunks.
Bytes EmptyChunksBeforeData(int n) {
  Bytes b = ChunkFile({{"fmt ", FmtBody(kPcm)}});
  for (int i = 0; i < n; ++i) b = Joined(b, ChunkBytes({{"zNil", {}}}));
  return Joined(b, ChunkBytes({{"data", kData}}));
}

// An RF64 (or BW64) file: ds64, fmt, the chunks given, then the data; the
// chunks named in the table get 0xFFFFFFFF as their own size.
Bytes Rf64(Rf64Layout layout, std::uint64_t dataBytes) {
  Bytes b = Rf64Header(kPcm, layout);
  std::size_t at = 12 + 8 + 28 + 12 * layout.table.size() + 8 + 16;
  for (const auto& [tag, body] : layout.chunks) {
    for (const Ds64Entry& e : layout.table)
      if (std::string(e.tag) == tag) Set32(b, at + 4, 0xFFFFFFFFu);
    at += 8 + body.size() + body.size() % 2;
  }
  return Joined(b, Pattern(static_cast<std::size_t>(dataBytes)));
}

// A canonical file whose tag says RF64.
Bytes Rf64Tagged() {
  Bytes b = Canonical(kPcm, kData);
  b[0] = 'R';
  b[1] = 'F';
  b[2] = '6';
  b[3] = '4';
  return b;
}

constexpr std::uint32_t kMarker = 0x7FFFF000u;
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

struct WalkCase {
  const char* label;
  Bytes file;
  EChunkWalk walk;
  EWavForm form = EWavForm::kRiff;
  // Where walk is kFound:
  std::uint64_t dataOffset = 0;
  std::uint64_t dataSize = 0;
  bool streamed = false;
  bool chunkAfterData = false;
  std::vector<std::string> chunks = {};  // "tag size@head"
  // A file of file, then hole zero bytes (a hole), then behind.
  std::uint64_t hole = 0;
  Bytes behind = {};
  // The end given to the walk, 0 for the file's size.
  std::uint64_t fileEnd = 0;
  // The PCM fields the walk takes, where given.
  Bytes fmt = {};
  // A wrapped RIFF size, the bytes behind the chunks, a tag block.
  bool wrapped = false;
  std::uint64_t trailing = 0;
  bool tagBehindData = false;
};

class ChunkWalkTest : public TempDirTest {
protected:
  // Writes the file and walks it with the file pointer at byte 7, which the walk
  // must leave there.
  EChunkWalk Walk(const WalkCase& c, SWavLayout& layout) const {
    const std::string path = Path("a.wav");
    if (c.hole != 0)
      WriteSparse(path, c.file, c.hole, {{c.hole, c.behind}});
    else
      WriteFile(path, c.file);
    const std::uint64_t fileEnd = c.fileEnd != 0 ? c.fileEnd : std::filesystem::file_size(path);
    const HFILE h = OpenToRead("a.wav");
    EXPECT_NE(h, 0u);
    EXPECT_EQ(DosSetFilePtr(h, 7, FILE_BEGIN, nullptr), NO_ERROR);
    const EChunkWalk walk = WalkWavChunks(h, fileEnd, c.form, layout);
    std::uint64_t position = 0;
    EXPECT_EQ(DosSetFilePtr(h, 0, FILE_CURRENT, &position), NO_ERROR);
    EXPECT_EQ(position, 7u) << "the walk moved the file pointer";
    DosClose(h);
    return walk;
  }
};

std::vector<std::string> Described(const std::vector<SChunk>& chunks) {
  std::vector<std::string> out;
  for (const SChunk& c : chunks)
    out.push_back(std::string(c.tag, 4) + " " + std::to_string(c.size) + "@" + std::to_string(c.head));
  return out;
}

TEST_F(ChunkWalkTest, FindsTheDataAndTheChunksOfEachLayout) {
  Rf64Layout withTable;
  withTable.dataSize = 400;
  withTable.table = {{"zBig", 6}};
  withTable.chunks = {{"zBig", Pattern(6)}};
  Rf64Layout streamed;
  streamed.form = "BW64";
  Rf64Layout shortDs64;
  shortDs64.ds64Size = 20;
  // A ds64 size for zBig that would wrap its end round to the data head inside
  // zPre: ds64 (40 bytes) and fmt put zPre's body at 92 and zBig's at 116.
  Rf64Layout wrapping;
  wrapping.table = {{"zBig", 0 - std::uint64_t{116 - 92}}};
  wrapping.chunks = {{"zPre", ChunkBytes({{"data", Pattern(8)}})}, {"zBig", Pattern(6)}};
  // The same for a chunk behind the data.
  Rf64Layout wrappingBehind = withTable;
  wrappingBehind.table = {{"zBig", 0 - std::uint64_t{8}}};
  wrappingBehind.chunks = {};
  Bytes bigBehind = ChunkBytes({{"zBig", Pattern(6)}});
  Set32(bigBehind, 4, 0xFFFFFFFFu);
  const Format mono8{1, 1, 8000, 8};

  const WalkCase cases[] = {
      {.label = "Canonical",
       .file = Canonical(kPcm, kData),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "data 400@36"}},
      {.label = "ListBeforeData",
       .file = WithChunks(kPcm, kData, false, true),
       .walk = EChunkWalk::kFound,
       .dataOffset = 78,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "LIST 26@36", "data 400@70"}},
      {.label = "OddChunkBeforeDataIsPadded",
       .file = ChunkFile({{"fmt ", FmtBody(kPcm)}, {"zOdd", {1, 2, 3}}, {"data", kData}}),
       .walk = EChunkWalk::kFound,
       .dataOffset = 56,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "zOdd 3@36", "data 400@48"}},
      {.label = "OddDataWithItsPadByte",
       .file = OddData(true),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 401,
       .chunkAfterData = true,
       .chunks = {"fmt  16@12", "data 401@36", "zEnd 4@446"}},
      {.label = "OddDataWithoutItsPadByte",
       .file = OddData(false),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 401,
       .chunkAfterData = true,
       .chunks = {"fmt  16@12", "data 401@36", "zEnd 4@445"}},
      {.label = "StreamedSizeAllOnes",
       .file = Streamed(kPcm, kData, false),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 0xFFFFFFFFu,
       .streamed = true,
       .chunks = {"fmt  16@12", "data 4294967295@36"}},
      {.label = "UnknownLengthMarkerAsTheLastChunk",
       .file = Canonical(kPcm, kData, kMarker),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = kMarker,
       .streamed = true,
       .chunks = {"fmt  16@12", "data 2147479552@36"}},
      {.label = "UnknownLengthMarkerFollowedByAChunk",
       .file = Header(kPcm, kMarker),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = kMarker,
       .chunkAfterData = true,
       .chunks = {"fmt  16@12", "data 2147479552@36", "zEnd 4@2147479596"},
       .hole = kMarker,
       .behind = kTail},
      {.label = "UnknownLengthMarkerFollowedByOtherBytes",
       .file = Header(kPcm, kMarker),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = kMarker,
       .streamed = true,
       .chunks = {"fmt  16@12", "data 2147479552@36"},
       .hole = kMarker,
       .behind = Bytes(12, 0x01)},
      {.label = "TrailingBytesAreNoChunk",
       .file = Joined(Canonical(kPcm, kData), Bytes(12, 0x01)),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "data 400@36"},
       .trailing = 12},
      // A printable head behind the data whose body runs past the end is listed
      // last (so that what leaves it out can say so), and is no chunk that
      // refuses an append.
      {.label = "TrailingHeadWhoseBodyIsNotThere",
       .file = Joined(Canonical(kPcm, kData), Slice(kTail, 0, 10)),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "data 400@36", "zEnd 4@444"},
       .trailing = 10},
      {.label = "ChunkBehindTheData",
       .file = Joined(Canonical(kPcm, kData), kTail),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunkAfterData = true,
       .chunks = {"fmt  16@12", "data 400@36", "zEnd 4@444"}},
      {.label = "ChunkBehindTheDataPastTheEndGiven",
       .file = Joined(Canonical(kPcm, kData), kTail),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "data 400@36", "zEnd 4@444"},
       .fileEnd = 455,
       .trailing = 11},
      {.label = "DataSizeBeyondTheFile",
       .file = Joined(Canonical(kPcm, kData, 100000), kTail),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 100000,
       .chunks = {"fmt  16@12", "data 100000@36"}},
      // A size beyond the file ends the walk: the data behind it is not found.
      {.label = "ChunkSizeBeyondTheFile", .file = SizedBeforeData(0xFFFFFFF0u), .walk = EChunkWalk::kNotFound},
      {.label = "Rf64DataSizeAndAChunkSizeFromDs64",
       .file = Rf64(withTable, 400),
       .walk = EChunkWalk::kFound,
       .form = EWavForm::kRf64,
       .dataOffset = 106,
       .dataSize = 400,
       .chunks = {"ds64 40@12", "fmt  16@60", "zBig 6@84", "data 400@98"}},
      {.label = "Bw64StreamedWithDs64DataSizeZero",
       .file = Rf64(streamed, 400),
       .walk = EChunkWalk::kFound,
       .form = EWavForm::kBw64,
       .dataOffset = 80,
       .dataSize = 0,
       .streamed = true,
       .chunks = {"ds64 28@12", "fmt  16@48", "data 0@72"}},
      // Sizes near 2^64 do not wrap: the walk ends there.
      {.label = "Ds64SizeNearTheTopBeforeTheData",
       .file = Rf64(wrapping, 400),
       .walk = EChunkWalk::kNotFound,
       .form = EWavForm::kRf64},
      {.label = "Ds64SizeNearTheTopBehindTheData",
       .file = Joined(Rf64(wrappingBehind, 400), bigBehind),
       .walk = EChunkWalk::kFound,
       .form = EWavForm::kRf64,
       .dataOffset = 92,
       .dataSize = 400,
       .chunks = {"ds64 40@12", "fmt  16@60", "data 400@84", "zBig 18446744073709551608@492"},
       .trailing = 14},
      {.label = "Rf64WithoutDs64", .file = Rf64Tagged(), .walk = EChunkWalk::kNoDs64, .form = EWavForm::kRf64},
      {.label = "Rf64WithAShortDs64",
       .file = Rf64(shortDs64, 400),
       .walk = EChunkWalk::kNoDs64,
       .form = EWavForm::kRf64},
      // The first fmt is the format, as every reader takes it; a later one is a
      // chunk of the list, a short one too.
      {.label = "FmtBehindTheDataIsNotTheFormat",
       .file = ChunkFile({{"fmt ", FmtBody(kPcm)}, {"data", kData}, {"fmt ", FmtBody(mono8)}}),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunkAfterData = true,
       .chunks = {"fmt  16@12", "data 400@36", "fmt  16@444"},
       .fmt = FmtBody(kPcm)},
      {.label = "SecondFmtBeforeTheData",
       .file = ChunkFile({{"fmt ", FmtBody(kPcm)}, {"fmt ", FmtBody(mono8)}, {"data", kData}}),
       .walk = EChunkWalk::kFound,
       .dataOffset = 68,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "fmt  16@36", "data 400@60"},
       .fmt = FmtBody(kPcm)},
      {.label = "ShortFmtBehindTheData",
       .file = ChunkFile({{"fmt ", FmtBody(kPcm)}, {"data", kData}, {"fmt ", Pattern(6)}}),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunkAfterData = true,
       .chunks = {"fmt  16@12", "data 400@36", "fmt  6@444"},
       .fmt = FmtBody(kPcm)},
      // A RIFF file that holds 4 GiB or more behind its declared data kept only
      // the low 32 bits of its size: the data is the declared size plus k x 4 GiB,
      // decided before anything behind the declared data is looked at (a chunk
      // head there is audio).
      {.label = "WrappedOnce",
       .file = Joined(Canonical(kPcm, kData), kTail),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = k4GiB + 400,
       .chunks = {"fmt  16@12", "data 4294967696@36"},
       .hole = k4GiB - 12,
       .wrapped = true},
      {.label = "WrappedTwiceWithAChunkBehind",
       .file = Header(kPcm, 400),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 2 * k4GiB + 400,
       .chunkAfterData = true,
       .chunks = {"fmt  16@12", "data 8589934992@36", "zEnd 4@8589935036"},
       .hole = 2 * k4GiB + 400,
       .behind = kTail,
       .wrapped = true},
      {.label = "WrappedWithBytesMore",
       .file = Header(kPcm, 400),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = k4GiB + 400,
       .chunks = {"fmt  16@12", "data 4294967696@36"},
       .hole = k4GiB + 400,
       .behind = Bytes(12, 0x01),
       .wrapped = true,
       .trailing = 12},
      {.label = "LessThan4GiBBehindTheDeclaredDataIsNoWrap",
       .file = Header(kPcm, 400),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "data 400@36"},
       .hole = k4GiB + 399,
       .trailing = k4GiB - 1},
      {.label = "UnknownLengthMarkerWith4GiBBehindIsStreamed",
       .file = Header(kPcm, kMarker),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = kMarker,
       .streamed = true,
       .chunks = {"fmt  16@12", "data 2147479552@36"},
       .hole = kMarker + k4GiB,
       .behind = kTail},
      // Tag blocks behind the data: ID3 directly behind it (or its pad byte), an
      // ID3v1 block as the file's last 128 bytes; neither is a chunk.
      {.label = "Id3BehindTheData",
       .file = Joined(Canonical(kPcm, kData), Joined(TextBytes("ID3"), Bytes{3, 0, 0, 0, 0, 0, 9})),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "data 400@36"},
       .trailing = 10,
       .tagBehindData = true},
      {.label = "Id3BehindOddDataWithoutItsPadByte",
       .file = Joined(Slice(OddData(false), 0, 445), TextBytes("ID3\x03")),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 401,
       .chunks = {"fmt  16@12", "data 401@36"},
       .trailing = 3,
       .tagBehindData = true},
      {.label = "TagBlockAtTheEnd",
       .file = Joined(Canonical(kPcm, kData), Joined(TextBytes("TAGSong title"), Bytes(115, ' '))),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "data 400@36"},
       .trailing = 128,
       .tagBehindData = true},
      {.label = "TagBlockBehindAChunk",
       .file = Joined(Joined(Canonical(kPcm, kData), kTail), Joined(TextBytes("TAG"), Bytes(125, ' '))),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunkAfterData = true,
       .chunks = {"fmt  16@12", "data 400@36", "zEnd 4@444"},
       .trailing = 128,
       .tagBehindData = true},
      {.label = "TagNotInTheLast128Bytes",
       .file = Joined(Canonical(kPcm, kData), Joined(TextBytes("TAG"), Bytes(126, ' '))),
       .walk = EChunkWalk::kFound,
       .dataOffset = 44,
       .dataSize = 400,
       .chunks = {"fmt  16@12", "data 400@36", "TAG  538976288@444"},
       .trailing = 129},
      {.label = "NoFmt", .file = ChunkFile({{"data", kData}}), .walk = EChunkWalk::kNotFound},
      {.label = "FmtShorterThan16",
       .file = ChunkFile({{"fmt ", Slice(FmtBody(kPcm), 0, 14)}, {"data", kData}}),
       .walk = EChunkWalk::kNotFound},
      {.label = "NoData",
       .file = ChunkFile({{"fmt ", FmtBody(kPcm)}, {"LIST", Bytes(8, 'x')}}),
       .walk = EChunkWalk::kNotFound},
      // At most 4096 chunks are walked, fmt and data among them.
      {.label = "DataAsThe4096thChunk",
       .file = EmptyChunksBeforeData(4094),
       .walk = EChunkWalk::kFound,
       .dataOffset = 36 + 4094 * 8 + 8,
       .dataSize = 400},
      {.label = "DataAsThe4097thChunk", .file = EmptyChunksBeforeData(4095), .walk = EChunkWalk::kNotFound},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.label);
    SWavLayout layout;
    ASSERT_EQ(Walk(c, layout), c.walk);
    if (c.walk != EChunkWalk::kFound) continue;
    EXPECT_EQ(layout.dataOffset, c.dataOffset);
    EXPECT_EQ(layout.dataSize, c.dataSize);
    EXPECT_EQ(layout.streamed, c.streamed);
    EXPECT_EQ(layout.chunkAfterData, c.chunkAfterData);
    if (!c.chunks.empty()) {
      EXPECT_EQ(Described(layout.chunks), c.chunks);
    }
    if (!c.fmt.empty()) {
      EXPECT_EQ(Bytes(layout.fmt, layout.fmt + sizeof layout.fmt), c.fmt);
    }
    EXPECT_EQ(layout.wrapped, c.wrapped);
    EXPECT_EQ(layout.trailing, c.trailing);
    EXPECT_EQ(layout.tagBehindData, c.tagBehindData);
  }
}

// The extensible form stands for the tag its sub-format carries where that is a
// registered one and the chunk holds it; other chunks for their own tag.
TEST_F(ChunkWalkTest, EffectiveFormatTagLooksThroughTheExtensibleForm) {
  Format pcm24 = kPcm;
  pcm24.bits = 24;
  Format ieee = kPcm;
  ieee.formatTag = 3;
  ieee.bits = 32;
  Format alaw = kPcm;
  alaw.formatTag = 6;
  alaw.bits = 8;
  Bytes unknownBase = Extensible(ieee, kData, 32, 3);
  unknownBase[20 + 24 + 15] ^= 0x01;  // the last byte of the sub-format
  Bytes wideTag = Extensible(ieee, kData, 32, 3);
  wideTag[20 + 24 + 2] = 0x01;  // the tag's 32 bits above 16
  const struct {
    const char* label;
    Bytes file;
    USHORT tag;
  } cases[] = {
      {"Pcm", Canonical(kPcm, kData), 1},
      {"Float", Canonical(ieee, kData), 3},
      {"ALawWithAnFmtOf18", WithChunks(alaw, kData, true, false), 6},
      {"ExtensiblePcm", Extensible(pcm24, kData, 20, 3), 1},
      {"ExtensibleFloat", Extensible(ieee, kData, 32, 3), 3},
      {"ExtensibleUnknownSubFormat", unknownBase, kFormatExtensible},
      {"ExtensibleTagAbove16Bits", wideTag, kFormatExtensible},
      {"ExtensibleShorterThan40", Extensible(ieee, kData, 32, 3, 22), kFormatExtensible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SWavLayout layout;
    ASSERT_EQ(Walk(WalkCase{.label = c.label, .file = c.file, .walk = EChunkWalk::kFound}, layout), EChunkWalk::kFound);
    EXPECT_EQ(EffectiveFormatTag(layout), c.tag);
  }
}

TEST(ChunkHeadTest, NeedsAPrintableTagAndABodyWithinTheFile) {
  const auto head = [](const char* tag, std::uint32_t size) {
    Bytes b;
    PutTag(b, tag);
    Put32(b, size);
    return b;
  };
  const struct {
    const char* label;
    Bytes head;
    std::uint64_t position;
    std::uint64_t fileEnd;
    bool isHead;
  } cases[] = {
      {"EndsAtTheEnd", head("zEnd", 4), 100, 112, true},
      {"EndsPastTheEnd", head("zEnd", 4), 100, 111, false},
      {"EmptyAtTheEnd", head("zEnd", 0), 100, 108, true},
      {"SpaceAndTilde", head(" ~a ", 0), 0, 8, true},
      {"ControlCharacter",
       head("z\x1f"
            "ab",
            0),
       0, 8, false},
      {"Delete",
       head("z\x7f"
            "ab",
            0),
       0, 8, false},
      {"Above127",
       head("z\x80"
            "ab",
            0),
       0, 8, false},
      {"LargestSizeThatFits", head("zBig", 0xFFFFFFFFu), 8, 0x100000007ull + 8, true},
      {"LargestSizeOneByteShort", head("zBig", 0xFFFFFFFFu), 8, 0x100000006ull + 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsChunkHead(c.head.data(), c.position, c.fileEnd), c.isHead);
  }
}

}  // namespace

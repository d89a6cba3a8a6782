// The size fields of a header: where each form keeps them (a new header, an
// existing file), what they say for data ending at a byte (whole frames, the RIFF
// limit), and what a write puts where, without moving the file pointer.
#include "wave/SizeFields.h"

#include <gtest/gtest.h>

#include "support/Rf64Bytes.h"
#include "wave/ChunkWalk.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

using SizeFieldsTest = TempDirTest;

// Builds the fields by hand, so SizeValuesFor can be checked without a header or a file. What
// isn't set here keeps the default of SSizeFields.
SSizeFields Fields(EWavForm form, bool canonical, std::uint64_t dataOffset) {
  SSizeFields f;
  f.form = form;
  f.canonical = canonical;
  f.dataOffset = dataOffset;
  // A chunk's size is the second half of its 8-byte header, so the data size stands in the 4 bytes
  // right before the data.
  f.dataSizeAt = dataOffset - 4;
  return f;
}

// The RIFF size is the data offset plus the whole-frame data less the 8 bytes of tag and size at
// the front: for data at 44 ending at 44 + 4003 in frames of 4, 4003 / 4 gives 1000 frames, 4000
// bytes and 44 + 4000 - 8 = 4036. An end inside the header counts as no data, not as a negative
// length that would wrap.
TEST(SizeValues, AreWholeFramesWithinWhatTheFormDescribes) {
  constexpr std::uint64_t k4G = 0x100000000u;
  const struct {
    const char* label;
    SSizeFields fields;
    std::uint64_t dataEnd;
    ULONG blockAlign;
    std::uint64_t data, riff, frames;
  } cases[] = {
      {"canonical, whole frames", Fields(EWavForm::kRiff, true, 44), 44 + 4000, 4, 4000, 4036, 1000},
      {"a part of a frame at the end", Fields(EWavForm::kRiff, true, 44), 44 + 4003, 4, 4000, 4036, 1000},
      {"nothing behind the header", Fields(EWavForm::kRiff, true, 44), 44, 4, 0, 36, 0},
      {"an end inside the header", Fields(EWavForm::kRiff, true, 80), 50, 6, 0, 72, 0},
      {"chunks before the data", Fields(EWavForm::kRiff, false, 130), 130 + 600, 6, 600, 722, 100},
      {"RIFF stops at 4 GiB - 1, in whole frames", Fields(EWavForm::kRiff, true, 44), k4G + 1000, 6,
       0xFFFFFFFFu - 44 - (0xFFFFFFFFu - 44) % 6, 0xFFFFFFFFu - 8 - (0xFFFFFFFFu - 44) % 6, (0xFFFFFFFFu - 44) / 6},
      {"RF64 goes on past it", Fields(EWavForm::kRf64, false, 80), 80 + 2 * k4G + 3, 4, 2 * k4G, 2 * k4G + 72,
       2 * k4G / 4},
      {"block alignment 0 counts bytes", Fields(EWavForm::kRiff, true, 44), 44 + 9, 0, 9, 45, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // At the RIFF limit with frames of 6 bytes, 4294967295 - 44 = 4294967251 bytes fit. One is
    // left over, so data is 4294967250, frames 715827875 and riff 4294967286.
    const SSizeValues v = SizeValuesFor(c.fields, c.dataEnd, c.blockAlign);
    EXPECT_EQ(v.data, c.data);
    EXPECT_EQ(v.riff, c.riff);
    EXPECT_EQ(v.frames, c.frames);
  }
  EXPECT_EQ(MaxRiffData(44), 0xFFFFFFFFu - 44);
  // Data that starts at the limit itself has no room left.
  EXPECT_EQ(MaxRiffData(0xFFFFFFFFu), 0u);
}

// The offsets of a header that is still to be written come from the CTargetHeader alone: its form
// and the chunks it carries.
TEST(SizeFieldsOfHeader, FollowTheHeadersForm) {
  const SWavHeader format = [] {
    SWavHeader h;
    const Bytes bytes = Header(Format{}, 0);
    std::copy(bytes.begin(), bytes.end(), h.Bytes());
    return h;
  }();
  CTargetHeader canonical(format);
  SSizeFields f = SizeFieldsOf(canonical);
  EXPECT_TRUE(f.canonical);
  EXPECT_EQ(f.dataOffset, 44u);
  EXPECT_EQ(f.dataSizeAt, 40u);

  CTargetHeader carrying(format);
  SCarriedChunk chunk;
  std::copy_n("LIST", 4, chunk.tag);
  chunk.body = {'I', 'N', 'F', 'O', 1};
  // The size is a field of its own beside the body and has to be set with it; it stays 5, the
  // unpadded length.
  chunk.size = chunk.body.size();
  carrying.Carry(chunk);
  f = SizeFieldsOf(carrying);
  EXPECT_FALSE(f.canonical);
  EXPECT_EQ(f.dataOffset, 44u + 8 + 6);  // padded to an even length
  EXPECT_EQ(f.dataSizeAt, f.dataOffset - 4);
  EXPECT_EQ(f.ds64Body, 0u);

  CTargetHeader wide(format, EWavForm::kRf64);
  f = SizeFieldsOf(wide);
  EXPECT_FALSE(f.canonical);
  // The ds64 chunk adds 8 + 28 = 36 bytes to the 44 of the plain header. Its body starts at 20,
  // behind the 12 bytes of the RF64 header and its own 8.
  EXPECT_EQ(f.dataOffset, 80u);
  EXPECT_EQ(f.ds64Body, 20u);
  EXPECT_FALSE(f.mark32);
}

TEST_F(SizeFieldsTest, OfAFileFindItsFactCountAndForeign32BitSizes) {
  Bytes fact;
  Put32(fact, 0);
  // Data starts at 12 + 24 + 12 + 8 = 56: the RIFF header, fmt with its 16-byte body, fact with
  // its 4-byte count, and the header of data. The count itself is at 12 + 24 + 8 = 44.
  WriteFile(Path("fact.wav"), ChunkFile({{"fmt ", FmtBody(Format{})}, {"fact", fact}, {"data", Pattern(40)}}));
  Rf64Layout layout;
  layout.dataSize = 40;
  layout.dataField = 40;  // another program's file: the 32-bit fields hold real values
  layout.riffField = 1234;
  Bytes wide = Rf64Header(Format{}, layout);
  const Bytes data = Pattern(40);
  wide.insert(wide.end(), data.begin(), data.end());
  WriteFile(Path("wide.wav"), wide);
  const struct {
    const char* name;
    EWavForm form;
    std::uint64_t dataOffset, factAt, ds64Body;
    bool mark32;
  } cases[] = {
      {"fact.wav", EWavForm::kRiff, 12 + 24 + 12 + 8, 12 + 24 + 8, 0, false},
      {"wide.wav", EWavForm::kRf64, 80, 0, 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HFILE h = OpenToWrite(c.name);
    ASSERT_NE(h, 0u);
    const Bytes file = ReadFile(Path(c.name));
    SWavLayout walked;
    ASSERT_EQ(WalkWavChunks(h, file.size(), c.form, walked), EChunkWalk::kFound);
    // The RIFF size field is read from the file and handed over, since the walked layout alone
    // does not settle mark32: 1234 in wide.wav is a real value, so the 32-bit fields still need
    // their 0xFFFFFFFF.
    const SSizeFields f = SizeFieldsOf(walked, true, false, Get32(file, 4), walked.dataOffset);
    EXPECT_EQ(f.dataOffset, c.dataOffset);
    EXPECT_EQ(f.dataSizeAt, c.dataOffset - 4);
    EXPECT_EQ(f.factAt, c.factAt);
    EXPECT_EQ(f.ds64Body, c.ds64Body);
    EXPECT_EQ(f.mark32, c.mark32);
    DosClose(h);
  }
}

TEST_F(SizeFieldsTest, WritesPutEachSizeWhereItStandsAndLeaveThePointer) {
  Bytes fact;
  Put32(fact, 0);
  // The data chunk is empty and last, so the length of this file is also its data offset.
  const Bytes withFact = ChunkFile({{"fmt ", FmtBody(Format{})}, {"fact", fact}, {"data", {}}});
  Rf64Layout layout;
  layout.dataField = 0;
  layout.riffField = 0;
  const struct {
    const char* label;
    Bytes file;
    EWavForm form;
    bool canonical;
    std::uint64_t dataOffset;
  } cases[] = {
      {"canonical", Header(Format{}, 0), EWavForm::kRiff, true, 44},
      {"fact before the data", withFact, EWavForm::kRiff, false, withFact.size()},
      {"RF64 marking its 32-bit sizes", Rf64Header(Format{}, layout), EWavForm::kRf64, false, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes file = c.file;
    const Bytes data = Pattern(4003);  // 1000 frames and a part of one
    file.insert(file.end(), data.begin(), data.end());
    WriteFile(Path("t.wav"), file);
    const HFILE h = OpenToWrite("t.wav");
    ASSERT_NE(h, 0u);
    ASSERT_EQ(DosSetFilePtr(h, 7, FILE_BEGIN, nullptr), NO_ERROR);
    SWavLayout walked;
    ASSERT_EQ(WalkWavChunks(h, file.size(), c.form, walked), EChunkWalk::kFound);
    // Set again behind the walk, so that the check below is about WriteSizeFields alone. No size
    // field starts or ends at 7, so a pointer left behind by a write would show.
    ASSERT_EQ(DosSetFilePtr(h, 7, FILE_BEGIN, nullptr), NO_ERROR);
    SSizeFields fields = SizeFieldsOf(walked, true, c.canonical, Get32(file, 4), c.dataOffset);
    SWavHeader image;
    std::copy_n(file.begin(), 44, image.Bytes());
    // The end passed in is that of the file, 3 bytes past the last whole frame; the sizes written
    // must still say 4000 bytes and 1000 frames.
    ASSERT_EQ(WriteSizeFields(h, fields, image, file.size(), 4), NO_ERROR);
    std::uint64_t at = 0;
    ASSERT_EQ(DosSetFilePtr(h, 0, FILE_CURRENT, &at), NO_ERROR);
    EXPECT_EQ(at, 7u);
    DosClose(h);

    // The file as it was, but for its size fields.
    Bytes expected = file;
    const auto set32 = [&expected](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    if (c.form == EWavForm::kRiff) {
      set32(4, static_cast<std::uint32_t>(c.dataOffset + 4000 - 8));
      set32(c.dataOffset - 4, 4000);
      // An offset of 0 stands for a file without a fact count.
      if (fields.factAt != 0) set32(fields.factAt, 1000);
    } else {
      set32(4, 0xFFFFFFFFu);
      set32(c.dataOffset - 4, 0xFFFFFFFFu);
      // The ds64 fields are 64 bits wide, but these values fit in the low halves, so the high
      // halves are expected to stay as they were.
      set32(20, static_cast<std::uint32_t>(c.dataOffset + 4000 - 8));  // ds64: RIFF size, data size, frames
      set32(28, 4000);
      set32(36, 1000);
      EXPECT_FALSE(fields.mark32);  // marked once
    }
    // Comparing whole files also catches a write to a wrong place, and shows that the 3 bytes of
    // the unfinished frame stay in the file though no size counts them.
    EXPECT_EQ(ReadFile(Path("t.wav")), expected);
  }
}

// A float target's fact count is a size like the others: in RIFF it follows the
// data; in RF64 ds64 holds the count and the fact chunk says 0xFFFFFFFF, a new
// header from the start, another program's file once.
TEST_F(SizeFieldsTest, AFactCountIsKeptUpInRiffAndMarkedInRf64) {
  const Format f{3, 1, 8000, 32};
  const SWavHeader image = [&f] {
    SWavHeader h;
    const Bytes bytes = Header(f, 0);
    std::copy(bytes.begin(), bytes.end(), h.Bytes());
    return h;
  }();
  const Bytes data = Pattern(4003);  // 1000 frames and a part of one
  for (const EWavForm form : {EWavForm::kRiff, EWavForm::kRf64}) {
    SCOPED_TRACE(FormTag(form));
    const CTargetHeader header(image, SFormatChunk{FmtBody(f)}, form);
    SSizeFields fields = SizeFieldsOf(header);
    // 0 in RF64 keeps later size writes away from the count, which the new header has already
    // marked.
    EXPECT_EQ(fields.factAt, form == EWavForm::kRiff ? header.FactCountAt() : 0u);
    WriteFile(Path("t.wav"), {});
    HFILE h = OpenToWrite("t.wav");
    ASSERT_NE(h, 0u);
    ASSERT_EQ(header.Write(h), NO_ERROR);
    // The data goes wherever header.Write left the file pointer, which has to be right behind the
    // header for the end given to WriteSizeFields to be true.
    ULONG put = 0;
    ASSERT_EQ(DosWrite(h, data.data(), static_cast<ULONG>(data.size()), &put), NO_ERROR);
    ASSERT_EQ(WriteSizeFields(h, fields, header.Image(), header.Length() + data.size(), 4), NO_ERROR);
    DosClose(h);
    const Bytes file = ReadFile(Path("t.wav"));
    EXPECT_EQ(Get32(file, header.FactCountAt()), form == EWavForm::kRiff ? 1000u : 0xFFFFFFFFu);
    if (form == EWavForm::kRf64) {
      // The sample count follows the two 64-bit sizes in the ds64 body, so it is at 20 + 16 = 36.
      EXPECT_EQ(Get64(file, 20 + 16), 1000u);  // ds64's sample count
    }
  }

  // Another program's RF64 file that counts its frames in fact.
  Rf64Layout layout;
  layout.dataSize = 40;
  Bytes count;
  Put32(count, 10);
  layout.chunks = {{"fact", count}};
  Bytes wide = Rf64Header(f, layout);
  // Counted from the end of the header: the 8 bytes of the data chunk's header, and before them
  // the 4 of the count.
  const std::size_t factAt = wide.size() - 8 - 4;
  wide.insert(wide.end(), data.begin(), data.begin() + 40);
  WriteFile(Path("w.wav"), wide);
  const HFILE h = OpenToWrite("w.wav");
  ASSERT_NE(h, 0u);
  SWavLayout walked;
  ASSERT_EQ(WalkWavChunks(h, wide.size(), EWavForm::kRf64, walked), EChunkWalk::kFound);
  SSizeFields fields = SizeFieldsOf(walked, true, false, Get32(wide, 4), walked.dataOffset);
  EXPECT_EQ(fields.factAt, factAt);
  // An empty image will do here, as the fields are not canonical. The fields themselves are
  // changed by the call: factAt drops to 0 once the count is marked, so the same fields must be
  // kept for the next write.
  ASSERT_EQ(WriteSizeFields(h, fields, SWavHeader{}, wide.size(), 4), NO_ERROR);
  DosClose(h);
  EXPECT_EQ(Get32(ReadFile(Path("w.wav")), factAt), 0xFFFFFFFFu);
  EXPECT_EQ(fields.factAt, 0u);  // marked once
}

}  // namespace

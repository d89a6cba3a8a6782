// The header of a new target, byte by byte: the canonical 44 bytes, carried
// chunks (held or copied from a file, odd ones padded, a patch laid over a body
// across the copy buffer's boundary) and the RF64 form with ds64.
#include "wave/TargetHeader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Rf64Bytes.h"
#include "support/RiffChunks.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

class TargetHeaderTest : public TempDirTest {
protected:
  static constexpr ULONG kReadWrite = OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE;
  // The bytes Write puts into a new file.
  Bytes Written(const CTargetHeader& header) const {
    const HFILE h = Open("h.bin", OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS, kReadWrite);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(header.Write(h), NO_ERROR);
    DosClose(h);
    return ReadFile(Path("h.bin"));
  }
};

SWavHeader FormatImage(const Format& f) {
  SWavHeader image;
  const Bytes bytes = Header(f, 12345);
  std::copy(bytes.begin(), bytes.end(), image.Bytes());
  return image;
}

SCarriedChunk HeldChunk(const char* tag, const Bytes& body) {
  SCarriedChunk chunk;
  std::copy_n(tag, 4, chunk.tag);
  chunk.body.assign(body.begin(), body.end());
  chunk.size = body.size();
  return chunk;
}

Bytes Chunk(const char* tag, const Bytes& body) {
  Bytes b;
  PutTag(b, tag);
  Put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) b.push_back(0);
  return b;
}

TEST_F(TargetHeaderTest, TheCanonicalFormIsTheImageWithSizesOfAnEmptyFile) {
  const Format f{1, 1, 8000, 8};
  const CTargetHeader header(FormatImage(f));
  EXPECT_TRUE(header.Canonical());
  EXPECT_EQ(header.Length(), 44u);
  // Data size 0 and RIFF size 36, the file's length minus 8 as in every other
  // header (44 would claim 8 bytes the file does not hold).
  const Bytes expected = Header(f, 0);
  EXPECT_EQ(Written(header), expected);
}

TEST_F(TargetHeaderTest, CarriedChunksStandBetweenFmtAndDataInTheirOrder) {
  const Format f;
  for (const EWavForm form : {EWavForm::kRiff, EWavForm::kRf64}) {
    SCOPED_TRACE(FormTag(form));
    CTargetHeader header(FormatImage(f), form);
    header.Carry(HeldChunk("LIST", {'I', 'N', 'F', 'O', 'x'}));
    header.Carry(HeldChunk("cue ", Bytes(4, 0)));
    EXPECT_FALSE(header.Canonical());
    const Bytes bytes = Written(header);
    ASSERT_EQ(bytes.size(), header.Length());
    Bytes expected;
    PutTag(expected, FormTag(form));
    Put32(expected, form == EWavForm::kRiff ? static_cast<std::uint32_t>(header.Length() - 8) : 0xFFFFFFFFu);
    PutTag(expected, "WAVE");
    if (form != EWavForm::kRiff) {
      Bytes ds64;
      Put64(ds64, header.Length() - 8);  // RIFF size, data size 0, sample count 0, no table
      Put64(ds64, 0);
      Put64(ds64, 0);
      Put32(ds64, 0);
      const Bytes chunk = Chunk("ds64", ds64);
      expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    for (const Bytes& chunk :
         {Chunk("fmt ", FmtBody(f)), Chunk("LIST", {'I', 'N', 'F', 'O', 'x'}), Chunk("cue ", Bytes(4, 0))})
      expected.insert(expected.end(), chunk.begin(), chunk.end());
    PutTag(expected, "data");
    Put32(expected, form == EWavForm::kRiff ? 0 : 0xFFFFFFFFu);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(header.Length(), FixedHeaderLength(form) + 14 + 12);
  }
}

// A source's own "fmt " is kept byte for byte for the extensible and the float
// form, and float samples add a fact chunk right behind it, before the carried
// chunks; a format tag 1 chunk of any length gives the image's 16 bytes.
TEST_F(TargetHeaderTest, AKeptFormatAndAFactCountStandInFrontOfTheCarriedChunks) {
  const Format pcm{1, 6, 48000, 24};
  const Format ieee{3, 2, 48000, 32};
  Bytes fmt18 = FmtBody(ieee);
  Put16(fmt18, 0);
  Bytes pcm18 = FmtBody(pcm);
  Put16(pcm18, 0);
  const struct {
    const char* label;
    Format image;  // the canonical image of the source's format
    Bytes sourceFmt;
    Bytes writtenFmt;  // the "fmt " body of the target
    bool fact;
  } cases[] = {
      {"ExtensiblePcm", pcm, Slice(Extensible(pcm, {}, 20, 0x3F), 20, 40), Slice(Extensible(pcm, {}, 20, 0x3F), 20, 40),
       false},
      {"ExtensibleFloat", ieee, Slice(Extensible(ieee, {}, 32, 0x3), 20, 40),
       Slice(Extensible(ieee, {}, 32, 0x3), 20, 40), true},
      {"Float16", ieee, FmtBody(ieee), FmtBody(ieee), true},
      {"Float18", ieee, fmt18, fmt18, true},
      {"Pcm18", pcm, pcm18, FmtBody(pcm), false},
  };
  for (const auto& c : cases) {
    for (const EWavForm form : {EWavForm::kRiff, EWavForm::kRf64}) {
      SCOPED_TRACE(std::string(c.label) + " " + FormTag(form));
      CTargetHeader header(FormatImage(c.image), SFormatChunk{c.sourceFmt}, form);
      header.Carry(HeldChunk("LIST", {'I', 'N', 'F', 'O'}));
      const bool wide = form == EWavForm::kRf64;
      Bytes expected;
      PutTag(expected, FormTag(form));
      Put32(expected, 0);  // below
      PutTag(expected, "WAVE");
      if (wide) {
        const Bytes ds64 = Chunk("ds64", Bytes(28, 0));  // its RIFF size below
        expected.insert(expected.end(), ds64.begin(), ds64.end());
      }
      const Bytes fmt = Chunk("fmt ", c.writtenFmt);
      expected.insert(expected.end(), fmt.begin(), fmt.end());
      Bytes count;
      Put32(count, wide ? 0xFFFFFFFFu : 0);  // RF64: ds64 holds the count
      const Bytes fact = c.fact ? Chunk("fact", count) : Bytes{};
      expected.insert(expected.end(), fact.begin(), fact.end());
      const std::uint64_t countAt = c.fact ? expected.size() - 4 : 0;
      const Bytes list = Chunk("LIST", {'I', 'N', 'F', 'O'});
      expected.insert(expected.end(), list.begin(), list.end());
      PutTag(expected, "data");
      Put32(expected, wide ? 0xFFFFFFFFu : 0);
      if (wide) {
        Set32(expected, 4, 0xFFFFFFFFu);
        Set32(expected, 20, static_cast<std::uint32_t>(expected.size() - 8));  // ds64's RIFF size
      } else {
        Set32(expected, 4, static_cast<std::uint32_t>(expected.size() - 8));
      }
      EXPECT_FALSE(header.Canonical());
      EXPECT_EQ(Written(header), expected);
      EXPECT_EQ(header.Length(), expected.size());
      EXPECT_EQ(header.FactCountAt(), countAt);
      EXPECT_EQ(header.Format().body, c.writtenFmt);
    }
  }
  // Format tag 1 in 16 bytes: the canonical header.
  EXPECT_TRUE(CTargetHeader(FormatImage(pcm), SFormatChunk{FmtBody(pcm)}).Canonical());
}

TEST_F(TargetHeaderTest, ACopiedBodyGetsItsPatchAcrossTheBufferBoundary) {
  // A body larger than the copy buffer (64 KiB), the 8-byte patch straddling its
  // end; the body starts at an odd offset of its file and has an odd length.
  const Bytes source = Pattern(70001, 5);
  WriteFile(Path("s.bin"), source);
  const HFILE from = OpenToRead("s.bin");
  ASSERT_NE(from, 0u);
  const std::uint64_t offset = 3;
  const std::uint64_t size = 69997;
  const std::uint64_t patchAt = 65536 - 3;
  const std::uint64_t value = 0x1122334455667788u;
  CTargetHeader header(FormatImage(Format{}));
  SCarriedChunk chunk;
  std::copy_n("bext", 4, chunk.tag);
  chunk.size = size;
  chunk.from = from;
  chunk.fromOffset = offset;
  chunk.patched = true;
  chunk.patchAt = patchAt;
  chunk.patchValue = value;
  header.Carry(chunk);
  const Bytes bytes = Written(header);
  DosClose(from);
  ASSERT_EQ(bytes.size(), header.Length());
  Bytes body = Slice(source, offset, size);
  for (int i = 0; i < 8; ++i) body[patchAt + i] = static_cast<std::uint8_t>(value >> (8 * i));
  EXPECT_EQ(Slice(bytes, 36, 8 + size + 1), Chunk("bext", body));
}

// Over an existing longer file, a short and a long header each leave exactly
// the header, the file pointer behind it; a long one whose body cannot be read
// leaves the empty canonical header it begins with, never a broken file.
TEST_F(TargetHeaderTest, WriteOverLeavesTheHeaderOrTheEmptyCanonicalOne) {
  const Format f;
  WriteFile(Path("s.bin"), Pattern(100));
  const HFILE from = OpenToRead("s.bin");
  ASSERT_NE(from, 0u);
  CTargetHeader canonical(FormatImage(f));
  CTargetHeader oneChunk(FormatImage(f));
  oneChunk.Carry(HeldChunk("LIST", Pattern(1000, 2)));
  oneChunk.Carry(HeldChunk("iXML", {}));  // an empty body: no bytes to put anywhere
  CTargetHeader large(FormatImage(f));
  large.Carry(HeldChunk("LIST", Pattern(4000, 3)));
  large.Carry(HeldChunk("iXML", Pattern(30001, 4)));  // odd: padded
  CTargetHeader unreadable(FormatImage(f));
  unreadable.Carry(HeldChunk("LIST", Pattern(9000, 5)));
  SCarriedChunk missing;
  std::copy_n("iXML", 4, missing.tag);
  missing.size = 200;  // the file holds 100
  missing.from = from;
  unreadable.Carry(missing);
  const struct {
    const char* label;
    const CTargetHeader& header;
    APIRET rc;
    Bytes left;  // empty: the header as Write writes it
  } cases[] = {
      {"canonical", canonical, NO_ERROR, {}},
      {"one page", oneChunk, NO_ERROR, {}},
      {"longer than a page", large, NO_ERROR, {}},
      {"a body that cannot be read", unreadable, ERROR_HANDLE_EOF, Header(f, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(Path("t.wav"), Canonical(f, Pattern(200000, 6)));
    const HFILE h = Open("t.wav", OPEN_ACTION_OPEN_IF_EXISTS, kReadWrite);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(c.header.WriteOver(h), c.rc);
    std::uint64_t at = 0;
    EXPECT_EQ(DosSetFilePtr(h, 0, FILE_CURRENT, &at), NO_ERROR);
    DosClose(h);
    if (c.rc != NO_ERROR) {
      EXPECT_EQ(ReadFile(Path("t.wav")), c.left);
      continue;
    }
    EXPECT_EQ(at, c.header.Length());
    EXPECT_EQ(ReadFile(Path("t.wav")), Written(c.header));
  }
  DosClose(from);
}

TEST_F(TargetHeaderTest, ABodyThatTheFileNoLongerHoldsFailsTheWrite) {
  WriteFile(Path("s.bin"), Pattern(100));
  const HFILE from = OpenToRead("s.bin");
  ASSERT_NE(from, 0u);
  CTargetHeader header(FormatImage(Format{}));
  SCarriedChunk chunk;
  std::copy_n("iXML", 4, chunk.tag);
  chunk.size = 200;
  chunk.from = from;
  chunk.fromOffset = 0;
  header.Carry(chunk);
  const HFILE h = Open("h.bin", OPEN_ACTION_CREATE_IF_NEW, kReadWrite);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(header.Write(h), ERROR_HANDLE_EOF);
  DosClose(h);
  DosClose(from);
}

}  // namespace

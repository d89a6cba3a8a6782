// The header of a new target, byte by byte: the canonical 44 bytes, carried
// chunks (held or copied from a file, odd ones padded, a patch laid over a body
// across the copy buffer's boundary) and the RF64 form with ds64.
#include "wave/TargetHeader.h"

#include <gtest/gtest.h>

#include "support/Rf64Bytes.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

class TargetHeaderTest : public TempDirTest {
protected:
  // The bytes Write puts into a new file.
  Bytes Written(const CTargetHeader& header) const {
    HFILE h = 0;
    ULONG action = 0;
    EXPECT_EQ(
        DosOpen(Path("h.bin").c_str(), &h, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr),
        NO_ERROR);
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

TEST_F(TargetHeaderTest, ACopiedBodyGetsItsPatchAcrossTheBufferBoundary) {
  // A body larger than the copy buffer (64 KiB), the 8-byte patch straddling its
  // end; the body starts at an odd offset of its file and has an odd length.
  const Bytes source = Pattern(70001, 5);
  WriteFile(Path("s.bin"), source);
  HFILE from = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen(Path("s.bin").c_str(), &from, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, nullptr),
            NO_ERROR);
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

TEST_F(TargetHeaderTest, ABodyThatTheFileNoLongerHoldsFailsTheWrite) {
  WriteFile(Path("s.bin"), Pattern(100));
  HFILE from = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen(Path("s.bin").c_str(), &from, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, nullptr),
            NO_ERROR);
  CTargetHeader header(FormatImage(Format{}));
  SCarriedChunk chunk;
  std::copy_n("iXML", 4, chunk.tag);
  chunk.size = 200;
  chunk.from = from;
  chunk.fromOffset = 0;
  header.Carry(chunk);
  HFILE h = 0;
  ASSERT_EQ(DosOpen(Path("h.bin").c_str(), &h, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr),
            NO_ERROR);
  EXPECT_EQ(header.Write(h), ERROR_HANDLE_EOF);
  DosClose(h);
  DosClose(from);
}

}  // namespace

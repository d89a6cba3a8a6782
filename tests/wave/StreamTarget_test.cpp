// Standard output as the target, written into a plain file that stands for it:
// the header it begins with is the one the file target of the same data holds
// at its close (canonical, with carried chunks, RF64), or says "to the end"
// when the length is unknown; the fades applied on the way give the bytes of
// the fades in place; nothing written is changed afterwards.
#include <gtest/gtest.h>

#include <string>

#include "support/Rf64Bytes.h"
#include "support/StdoutCapture.h"
#include "wave/CWave.h"
#include "wave/Settings.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

SWavHeader FormatImage(const Format& f) {
  SWavHeader image;
  const Bytes bytes = Header(f, 0);
  std::copy(bytes.begin(), bytes.end(), image.Bytes());
  return image;
}

class StreamTargetTest : public TempDirTest {
protected:
  // A new file opened to stand for standard output.
  HFILE Output(const char* name) const {
    HFILE h = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen(Path(name).c_str(), &h, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr),
              NO_ERROR);
    return h;
  }

  // The file target of the header with data written in pieces, closed, faded
  // in place as asked.
  Bytes FileTarget(const CTargetHeader& header, const Bytes& data, std::uint64_t fadeIn = 0,
                   std::uint64_t fadeOut = 0) {
    std::filesystem::remove(Path("file.wav"));
    {
      CWave target(SOpenTarget{Path("file.wav").c_str(), header, ETargetMode::kCreate});
      WriteInPieces(target, data);
      if (fadeIn != 0) target.FadeIn(fadeIn, 1000);
      if (fadeOut != 0) target.FadeOut(fadeOut, 1000);
    }
    return ReadFile(Path("file.wav"));
  }

  // The standard-output target of the same, with its fades on the way.
  Bytes StreamTarget(const CTargetHeader& header, const Bytes& data, std::uint64_t dataBytes, std::uint64_t fadeIn = 0,
                     std::uint64_t fadeOut = 0) {
    {
      CWave target(SOpenOutputStream{Output("out.wav"), header, dataBytes, fadeIn, fadeOut});
      EXPECT_TRUE(target.ToStream());
      EXPECT_EQ(target.PromisesLength(), dataBytes != kUnknownLength);
      WriteInPieces(target, data);
      target.FadeIn(fadeIn, 1000);
      target.FadeOut(fadeOut, 1000);
    }
    return ReadFile(Path("out.wav"));
  }

  // Pieces of whole frames of 1, 7 and 13 frames in turn, as buffers come.
  static void WriteInPieces(CWave& target, Bytes data) {
    const ULONG blockAlign = target.Header().BlockAlign();
    std::size_t at = 0;
    for (int i = 0; at < data.size(); ++i) {
      const std::size_t n = std::min<std::size_t>(data.size() - at, blockAlign * (i % 3 == 0   ? 1
                                                                                  : i % 3 == 1 ? 7
                                                                                               : 13));
      if (target.ToStream()) target.FadeOnTheWay(reinterpret_cast<char*>(data.data() + at), static_cast<ULONG>(n));
      ASSERT_EQ(target.Write(data.data() + at, static_cast<ULONG>(n)), NO_ERROR);
      at += n;
    }
  }
};

TEST_F(StreamTargetTest, AKnownLengthGivesTheHeaderTheFileTargetHoldsAtItsClose) {
  const Format f{1, 2, 8000, 16};
  const Bytes data = Pattern(4000);
  CTargetHeader canonical(FormatImage(f));
  CTargetHeader carrying(FormatImage(f));
  SCarriedChunk list;
  std::copy_n("LIST", 4, list.tag);
  list.body = Bytes{'I', 'N', 'F', 'O', 'x'};  // odd: padded
  list.size = list.body.size();
  carrying.Carry(list);
  CTargetHeader wide(FormatImage(f), EWavForm::kRf64);
  for (const CTargetHeader* header : {&canonical, &carrying, &wide}) {
    SCOPED_TRACE(header->Length());
    EXPECT_EQ(StreamTarget(*header, data, data.size()), FileTarget(*header, data));
  }
}

TEST_F(StreamTargetTest, AnUnknownLengthSaysToTheEnd) {
  const Format f{1, 1, 8000, 8};
  const Bytes data = Pattern(301);
  const Bytes out = StreamTarget(CTargetHeader(FormatImage(f)), data, kUnknownLength);
  Bytes expected = Header(f, 0xFFFFFFFF);
  for (std::size_t i = 4; i < 8; ++i) expected[i] = 0xFF;
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(out, expected);
  // A float target's fact count says no number either.
  const Format f32{3, 1, 8000, 32};
  const CTargetHeader floats(FormatImage(f32), SFormatChunk::OfImage(FormatImage(f32)));
  ASSERT_NE(floats.FactCountAt(), 0u);
  const Bytes counted = StreamTarget(floats, Pattern(400), kUnknownLength);
  EXPECT_EQ(Get32(counted, floats.FactCountAt()), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(counted, floats.Length() - 4), 0xFFFFFFFFu);
  // RF64 keeps 0xFFFFFFFF and a ds64 of zeros, which readers take as "to the end".
  const Bytes wide = StreamTarget(CTargetHeader(FormatImage(f), EWavForm::kRf64), data, kUnknownLength);
  ASSERT_EQ(wide.size(), 80 + data.size());
  EXPECT_EQ(Get32(wide, 4), 0xFFFFFFFFu);
  EXPECT_EQ(testsupport::Get64(wide, 28), 0u);
  EXPECT_EQ(Get32(wide, 76), 0xFFFFFFFFu);
}

// The extensible form of 20 valid bits in 24: the target keeps it, and the gain
// works on the valid bits.
SFormatChunk Extensible20In24() {
  SFormatChunk chunk;
  Bytes body = FmtBody(Format{0xFFFE, 2, 8000, 24});
  Put16(body, 22);
  Put16(body, 20);
  Put32(body, 0x3);
  const Bytes sub = SubFormat(1);
  body.insert(body.end(), sub.begin(), sub.end());
  chunk.body.assign(body.begin(), body.end());
  return chunk;
}

TEST_F(StreamTargetTest, FadesOnTheWayAreTheFadesInPlace) {
  const Format f{3, 2, 8000, 32};  // float: the gain's arithmetic in doubles, a fact chunk
  const Format g{1, 3, 8000, 24};
  const Format h{1, 2, 8000, 24};
  for (const Format& format : {f, g, h}) {
    SCOPED_TRACE(format.channels);
    const Bytes data = Pattern(static_cast<std::size_t>(format.blockAlign()) * 500, 3);
    const CTargetHeader header =
        format.channels == 2 && format.bits == 24 ? CTargetHeader(FormatImage(format), Extensible20In24())
        : format.formatTag == 3 ? CTargetHeader(FormatImage(format), SFormatChunk::OfImage(FormatImage(format)))
                                : CTargetHeader(FormatImage(format));
    const struct { std::uint64_t in, out; } fades[] = {{100, 0}, {0, 77}, {300, 300}, {500, 1}, {1, 500}};
    for (const auto& fade : fades) {
      SCOPED_TRACE(std::to_string(fade.in) + "/" + std::to_string(fade.out));
      EXPECT_EQ(StreamTarget(header, data, data.size(), fade.in, fade.out),
                FileTarget(header, data, fade.in, fade.out));
    }
  }
}

TEST_F(StreamTargetTest, AFadeLongerThanTheDataIsSaidAsAFileTargetSaysIt) {
  const Format f{1, 1, 8000, 16};
  const Bytes data = Pattern(200);  // 100 frames
  const CTargetHeader header(FormatImage(f));
  const ULONG errors = reportedErrors.load();
  testsupport::StdoutCapture capture;
  // With the length known: refused at the end, nothing faded.
  EXPECT_EQ(Slice(StreamTarget(header, data, data.size(), 101, 0), 44, 200), data);
  EXPECT_EQ(capture.Finish(), "FadeIn time out of file\n");
  EXPECT_EQ(reportedErrors.load(), errors + 1);
  // Without it: what came is faded, and that is said.
  testsupport::StdoutCapture second;
  const Bytes faded = StreamTarget(header, data, kUnknownLength, 1000, 0);
  EXPECT_EQ(second.Finish(), "standard output is shorter than the fade-in: faded over its 100 frames\n");
  EXPECT_EQ(reportedErrors.load(), errors + 1);
  EXPECT_EQ(Get16(faded, 44), 0u);  // gain 0 at the first frame
  EXPECT_NE(Slice(faded, 44, 200), data);
}

}  // namespace

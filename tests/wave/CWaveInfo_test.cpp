// Time texts, position conversions, the format record and the information lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/StdoutCapture.h"
#include "wave/CWave.h"
#include "wave/FormatTime.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

// Checks how a CWave describes itself: times as text, seconds and bytes as frames, the format
// record used for comparing, and the lines printed by Say. The time texts need no file; the other
// tests open small files written for each case and compare exact values, so a change of rounding
// or column layout shows.
TEST(FormatTimeTest, SplitsIntoHoursMinutesSecondsAndThousandths) {
  // Hours start again at 24: 90061.25 seconds are 25:01:01.250 and print as 01:01:01.250. Rounding
  // to thousandths has to come before the split, or 59.9996 would end up as 59 seconds and 1000
  // thousandths.
  const std::pair<double, const char*> cases[] = {
      {0.0, "00:00:00.000"},
      {3725.5, "01:02:05.500"},
      {90061.25, "01:01:01.250"},
      {86400.0, "00:00:00.000"},
      {0.045, "00:00:00.045"},
      {10.0, "00:00:10.000"},
      // A fraction that rounds to 1.000 is carried into the seconds, and on.
      {59.9996, "00:01:00.000"},
      {2645999.0 / 44100, "00:01:00.000"},
      {3599.9999, "01:00:00.000"},
      {86399.9995, "00:00:00.000"},
      {1.9994, "00:00:01.999"},
  };
  for (const auto& [seconds, text] : cases) {
    char out[32];
    FormatTime(out, seconds);
    EXPECT_STREQ(out, text) << seconds;
  }
}

class InfoTest : public TempDirTest {
protected:
  CWave& Open(const Format& f, std::size_t dataBytes) {
    WriteFile(Path("a.wav"), Canonical(f, Pattern(dataBytes)));
    // This destroys the CWave of an earlier call, so a reference returned before is no longer
    // valid.
    wave.emplace(SOpenSource{Path("a.wav").c_str()});
    return *wave;
  }
  std::optional<CWave> wave;
};

TEST_F(InfoTest, ConvertsSecondsAndBytesToFrames) {
  CWave& w = Open(Format{1, 2, 44100, 16}, 400);
  EXPECT_EQ(w.T2S(1.5), 66150u);
  EXPECT_EQ(w.T2S(0.00001), 0u);
  EXPECT_EQ(w.T2S(0.0), 0u);
  EXPECT_EQ(w.T2S(100000.0), 4410000000u);  // 64 bits: the callers refuse what a RIFF file cannot take
  // The expected figure is the quotient plus the bytes left over: 1003 is 250 frames and 3 bytes,
  // giving 253. The last pair needs 64 bits.
  const std::pair<std::uint64_t, std::uint64_t> bytes[] = {
      {0, 0}, {3, 3}, {4, 1}, {1001, 251}, {1003, 253}, {1004, 251}, {1ull << 40, 1ull << 38}};
  for (const auto& [in, frames] : bytes) EXPECT_EQ(w.B2S(in), frames) << in;
}

TEST_F(InfoTest, FormatRecordIgnoresTheByteRate) {
  CWave& w = Open(Format{1, 2, 44100, 16}, 40);
  SCmpData a{};
  w.GetCmpData(a);
  EXPECT_EQ(a, (SCmpData{16, 1, 2, 44100, 4, 16}));
  Bytes other = Canonical(Format{1, 2, 44100, 16}, Pattern(40));
  // Flipping bits makes the field differ from the true rate for certain, and the file must still
  // open.
  other[28] ^= 0x55;  // nAvgBytesPerSec
  WriteFile(Path("b.wav"), other);
  CWave b(SOpenSource{Path("b.wav").c_str()});
  SCmpData c{};
  b.GetCmpData(c);
  EXPECT_EQ(a, c);
}

// The file size line gives the data bytes without the 44 of the header. In the last case 60 bytes
// are 10 frames of 6 bytes, and 10 / 8000 = 0.00125 prints as 0.001.
TEST_F(InfoTest, SayPrintsTheSixLines) {
  struct Case {
    Format format;
    std::size_t bytes;
    std::string text;
  } cases[] = {
      {{1, 2, 44100, 16},
       1764000,
       "file size   1764000 byte\nsamples     441000\nduration    10.000 seconds  00:00:10.000\n"
       "channels    stereo\nbits/sample 16\nsamples/sec 44100\n"},
      {{1, 1, 8000, 8},
       12000,
       "file size   12000 byte\nsamples     12000\nduration    1.500 seconds  00:00:01.500\n"
       "channels    mono\nbits/sample 8\nsamples/sec 8000\n"},
      {{1, 3, 8000, 16},
       60,
       "file size   60 byte\nsamples     10\nduration    0.001 seconds  00:00:00.001\n"
       "channels    3\nbits/sample 16\nsamples/sec 8000\n"},
  };
  for (const Case& c : cases) {
    CWave& w = Open(c.format, c.bytes);
    testsupport::StdoutCapture capture;
    w.Say();
    EXPECT_EQ(capture.Finish(), c.text);
    // Closes a.wav before the next turn rewrites it; Open itself would let go of the old object
    // only after writing.
    wave.reset();
  }
}

// The extensible form adds its channel mask, with the names of the speakers it
// sets (bits without a name only in the figure), and its valid bits where they
// are fewer than the container's.
TEST_F(InfoTest, SayShowsTheChannelMaskAndFewerValidBits) {
  // Valid bits of 0 print no line, just as a full container does. In 0x80040003 only the two
  // lowest bits have names.
  const struct {
    Format format;
    std::uint16_t validBits;
    std::uint32_t mask;
    std::string lines;
  } cases[] = {
      {{1, 6, 48000, 24}, 20, 0x3F, "channel mask 0x0000003F (FL FR FC LFE BL BR)\nbits/sample 24\nvalid bits  20\n"},
      {{1, 6, 48000, 24}, 24, 0x60F, "channel mask 0x0000060F (FL FR FC LFE SL SR)\nbits/sample 24\n"},
      {{1, 4, 48000, 16}, 0, 0, "channel mask 0x00000000\nbits/sample 16\n"},
      {{1, 2, 48000, 32}, 24, 0x80040003u, "channel mask 0x80040003 (FL FR)\nbits/sample 32\nvalid bits  24\n"},
      {{1, 1, 48000, 16}, 12, 0x20000, "channel mask 0x00020000 (TBR)\nbits/sample 16\nvalid bits  12\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteFile(Path("x.wav"), Extensible(c.format, Pattern(c.format.blockAlign() * 10u), c.validBits, c.mask));
    const CWave w(SOpenSource{Path("x.wav").c_str()});
    testsupport::StdoutCapture capture;
    w.Say();
    const std::string text = capture.Finish();
    const std::size_t from = text.find("channel mask");
    const std::size_t to = text.find("samples/sec");
    ASSERT_NE(from, std::string::npos) << text;
    EXPECT_EQ(text.substr(from, to - from), c.lines);
  }
}

}  // namespace

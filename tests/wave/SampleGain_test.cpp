// The gain of the fades on one sample of every format, against values worked
// out by hand: truncation toward zero, full-scale samples of both signs, three-
// byte samples, and float rounded once from double precision.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "wave/SampleGain.h"

namespace {

using Bytes = std::vector<BYTE>;

// Checks the scaling of raw sample bytes by a gain in thousandths, where 1000 leaves a sample
// unchanged. Inputs and expected results are written as bit patterns and laid out as little-endian
// bytes of the format's width, so integer and float samples go through the same comparison. The
// buffers also hold bytes that the call must not touch and are compared whole, which exposes a
// write outside the requested samples. The last test covers the step before scaling, the choice of
// a sample format from format tag and bit count.
Bytes Le(std::uint32_t v, int width) {
  Bytes b;
  for (int i = 0; i < width; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
  return b;
}

struct GainCase {
  const char* label;
  ESampleFormat format;
  std::uint32_t in;  // the sample's bits
  int gain;
  std::uint32_t out;
};

TEST(ScaleSamples, OneSampleOfEachFormat) {
  // Eight-bit samples are scaled around 128: 255 at 500 is 128 + 63 = 191, and 1 at 999 is 128 -
  // 126 = 2, with -126.873 cut toward zero. Signed samples are cut the same way, so -1 at 500
  // becomes 0. Full-scale 24-bit and 32-bit samples times 999 do not fit into 32 bits, so the
  // product needs a wider type. Infinity at gain 0 has to be passed through, since a plain
  // multiplication would turn it into a NaN.
  const GainCase cases[] = {
      {"8: 255 at 500", ESampleFormat::kUnsigned8, 255, 500, 191},
      {"8: 0 at 500", ESampleFormat::kUnsigned8, 0, 500, 64},
      {"8: 1 at 999 truncates toward the zero line", ESampleFormat::kUnsigned8, 1, 999, 2},
      {"16: -32768 at 500", ESampleFormat::kSigned16, 0x8000, 500, 0xC000},
      {"16: -1 at 500 is 0", ESampleFormat::kSigned16, 0xFFFF, 500, 0},
      {"24: -8388608 at 999", ESampleFormat::kSigned24, 0x800000, 999, static_cast<std::uint32_t>(-8380219) & 0xFFFFFF},
      {"24: 8388607 at 999", ESampleFormat::kSigned24, 0x7FFFFF, 999, 8380218},
      {"24: -1 at 999 is 0", ESampleFormat::kSigned24, 0xFFFFFF, 999, 0},
      {"24: -8388608 at 1000 stays", ESampleFormat::kSigned24, 0x800000, 1000, 0x800000},
      {"32: -2147483648 at 999", ESampleFormat::kSigned32, 0x80000000u, 999, static_cast<std::uint32_t>(-2145336164)},
      {"32: 2147483647 at 1", ESampleFormat::kSigned32, 0x7FFFFFFF, 1, 2147483},
      {"32: -2147483648 at 1000 stays", ESampleFormat::kSigned32, 0x80000000u, 1000, 0x80000000u},
      {"float: 1.0 at 333", ESampleFormat::kFloat32, 0x3F800000, 333, 0x3EAA7EFA},
      {"float: -1.0 at 999", ESampleFormat::kFloat32, 0xBF800000, 999, 0xBF7FBE77},
      // Rounded once: in single precision throughout the product would end one
      // step nearer zero (0xbedccc85).
      {"float: double product", ESampleFormat::kFloat32, 0xBF3FFFC2, 575, 0xBEDCCC86},
      {"float: -0.0 keeps its sign", ESampleFormat::kFloat32, 0x80000000u, 500, 0x80000000u},
      {"float: 1.0 at 0 is 0", ESampleFormat::kFloat32, 0x3F800000, 0, 0},
      {"float: infinity stays at 0", ESampleFormat::kFloat32, 0x7F800000, 0, 0x7F800000},
      {"float: -infinity stays", ESampleFormat::kFloat32, 0xFF800000, 500, 0xFF800000},
      {"float: a signalling NaN stays as it is", ESampleFormat::kFloat32, 0x7F800001, 500, 0x7F800001},
      {"float: a NaN with sign and payload stays", ESampleFormat::kFloat32, 0xFFC12345, 0, 0xFFC12345},
  };
  for (const GainCase& c : cases) {
    SCOPED_TRACE(c.label);
    const int width = static_cast<int>(SampleBytes(c.format));
    // The sample between two others that must not change.
    Bytes data = Le(0xA5A5A5A5, width);
    const Bytes in = Le(c.in, width);
    data.insert(data.end(), in.begin(), in.end());
    // Starts one sample into the buffer, which for 24 bits is the odd offset 3.
    ScaleSamples(data.data() + width, 1, c.format, c.gain);
    Bytes expected = Le(0xA5A5A5A5, width);
    const Bytes out = Le(c.out, width);
    expected.insert(expected.end(), out.begin(), out.end());
    EXPECT_EQ(data, expected);
  }
}

// Valid bits below the container: the gain works on v >> shift and the result
// goes back shift bits up, so the bits below the valid ones come out clear (also
// where they were not), and every sample stays a valid sample of its width.
TEST(ScaleSamples, OnTheValidBits) {
  const struct {
    const char* label;
    ESampleFormat format;
    unsigned shift;
    std::uint32_t in;
    int gain;
    std::uint32_t out;
  } cases[] = {
      {"20 in 24: the largest at 500", ESampleFormat::kSigned24, 4, 0x7FFFF0, 500, 0x3FFFF0},
      {"20 in 24: the smallest at 999", ESampleFormat::kSigned24, 4, 0x800000, 999, 0x8020D0},
      {"20 in 24: -1 below the valid bits is -1 of them", ESampleFormat::kSigned24, 4, 0xFFFFFF, 1000, 0xFFFFF0},
      {"20 in 24: and truncates toward zero", ESampleFormat::kSigned24, 4, 0xFFFFFF, 500, 0},
      {"20 in 24: bits below alone are no signal", ESampleFormat::kSigned24, 4, 0x00000F, 1000, 0},
      {"12 in 16", ESampleFormat::kSigned16, 4, 0x7FF0, 333, 0x2A90},
      {"24 in 32", ESampleFormat::kSigned32, 8, 0x80000000u, 1, 0xFFDF3C00u},
      {"4 in 8 around the zero line", ESampleFormat::kUnsigned8, 4, 0xF0, 500, 0xB0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const int width = static_cast<int>(SampleBytes(c.format));
    Bytes data = Le(c.in, width);
    ScaleSamples(data.data(), 1, c.format, c.gain, c.shift);
    EXPECT_EQ(data, Le(c.out, width));
  }
  // Shift 0 is the plain gain.
  Bytes plain = Le(0x800000, 3);
  ScaleSamples(plain.data(), 1, ESampleFormat::kSigned24, 999, 0);
  EXPECT_EQ(plain, Le(static_cast<std::uint32_t>(-8380219) & 0xFFFFFF, 3));
}

TEST(ScaleSamples, EverySampleOfTheCountAndNoMore) {
  // Three 24-bit samples scaled, the fourth past the count untouched.
  Bytes data;
  for (std::uint32_t v : {0x7FFFFFu, 0x800000u, 0x000100u, 0x123456u}) {
    const Bytes b = Le(v, 3);
    data.insert(data.end(), b.begin(), b.end());
  }
  ScaleSamples(data.data(), 3, ESampleFormat::kSigned24, 500);
  Bytes expected;
  // Half of 8388607 is 4194303.5 and is cut to 4194303; -8388608 becomes -4194304, which is
  // 0xC00000 in three bytes.
  for (std::uint32_t v : {4194303u, 0xC00000u, 0x000080u, 0x123456u}) {
    const Bytes b = Le(v, 3);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(data, expected);

  Bytes untouched = {1, 2, 3, 4};
  // With kNone nothing is scaled: even gain 0, which would silence a known integer format, leaves
  // the bytes as they are.
  ScaleSamples(untouched.data(), 1, ESampleFormat::kNone, 0);
  EXPECT_EQ(untouched, (Bytes{1, 2, 3, 4}));
}

TEST(SampleFormatOf, TheFormatsThatAreRead) {
  EXPECT_EQ(SampleFormatOf(1, 8), ESampleFormat::kUnsigned8);
  EXPECT_EQ(SampleFormatOf(1, 16), ESampleFormat::kSigned16);
  EXPECT_EQ(SampleFormatOf(1, 24), ESampleFormat::kSigned24);
  EXPECT_EQ(SampleFormatOf(1, 32), ESampleFormat::kSigned32);
  EXPECT_EQ(SampleFormatOf(3, 32), ESampleFormat::kFloat32);
  // Both values must match: 16 bits are known with tag 1 but not with tag 3. The extensible tag
  // 0xFFFE is not resolved here, so a caller has to pass the tag of the actual sample type.
  for (const auto& [tag, bits] :
       {std::pair<USHORT, USHORT>{1, 12}, {1, 20}, {1, 64}, {3, 16}, {3, 64}, {2, 16}, {0xFFFE, 16}})
    EXPECT_EQ(SampleFormatOf(tag, bits), ESampleFormat::kNone) << tag << " " << bits;
}

}  // namespace

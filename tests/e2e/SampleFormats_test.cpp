// End-to-end: 8-, 16-, 24- and 32-bit integer PCM and 32-bit float, mono and
// stereo, in the canonical and the extensible header form. Copies and fades are
// compared byte for byte with a reference worked out here from the gain
// schedule; the widths and formats that are not read are refused.
#include <bit>
#include <cmath>
#include <limits>

#include "support/Klipster.h"

using namespace ktest;

namespace {

struct SampleCase {
  const char* label;
  Format format;  // formatTag 1 (integer) or 3 (float)
  bool extensible;
};
// A case prints as its label, which also names it.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.label; }

std::size_t Width(const Format& f) { return f.bits / 8u; }
bool IsFloat(const Format& f) { return f.formatTag == 3; }

std::int64_t ReadInt(const Bytes& d, std::size_t at, std::size_t width) {
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < width; ++i) u |= static_cast<std::uint64_t>(d[at + i]) << (8 * i);
  if (width == 1) return static_cast<std::int64_t>(u) - 128;
  const std::uint64_t sign = 1ull << (8 * width - 1);
  return static_cast<std::int64_t>(u ^ sign) - static_cast<std::int64_t>(sign);
}

void WriteInt(Bytes& d, std::size_t at, std::size_t width, std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(width == 1 ? v + 128 : v);
  for (std::size_t i = 0; i < width; ++i) d[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

float ReadFloat(const Bytes& d, std::size_t at) { return std::bit_cast<float>(Get32(d, at)); }

void WriteFloat(Bytes& d, std::size_t at, float v) {
  const auto u = std::bit_cast<std::uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Sample data of the given frames: full scale of both signs, values next to
// zero, NaN and infinities for float, and a spread of other values.
Bytes Samples(const Format& f, std::size_t frames) {
  Bytes d(frames * f.blockAlign());
  const std::size_t w = Width(f);
  const std::int64_t max = w == 1 ? 127 : (std::int64_t{1} << (8 * w - 1)) - 1;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < frames * f.channels; ++i) {
    state = state * 1103515245u + 12345u;
    const std::size_t at = i * w;
    if (IsFloat(f)) {
      const float special[] = {-1.0f,
                               1.0f,
                               -0.0f,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::denorm_min(),
                               1.5f};
      const float v =
          i % 16 < 8 ? special[i % 8] : static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
      WriteFloat(d, at, v);
    } else {
      const std::int64_t special[] = {-max - 1, max, -1, 0, 1, -max};
      const std::int64_t v = i % 12 < 6 ? special[i % 6] : static_cast<std::int64_t>(state % (2 * max + 1)) - max;
      WriteInt(d, at, w, v);
    }
  }
  return d;
}

// The reference fade of n frames over the data (rising: from the first frame;
// falling: ending at the last), gain g = 1000 i / n or 1000 (n - i) / n.
Bytes Faded(Bytes d, const Format& f, std::uint64_t n, bool rising) {
  const std::size_t w = Width(f);
  const std::size_t frames = d.size() / f.blockAlign();
  const std::size_t first = rising ? 0 : frames - n;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto g = static_cast<std::int64_t>(rising ? 1000 * i / n : 1000 * (n - i) / n);
    for (std::size_t c = 0; c < f.channels; ++c) {
      const std::size_t at = (first + i) * f.blockAlign() + c * w;
      if (IsFloat(f)) {
        const float v = ReadFloat(d, at);
        if (std::isfinite(v)) WriteFloat(d, at, static_cast<float>(static_cast<double>(v) * g / 1000.0));
      } else {
        WriteInt(d, at, w, ReadInt(d, at, w) * g / 1000);
      }
    }
  }
  return d;
}

class SampleFormats : public ::testing::TestWithParam<SampleCase> {
protected:
  void SetUp() override {
    f.rate = 1000;
    data = Samples(f, 1000);
    const Bytes file =
        GetParam().extensible ? Extensible(f, data, f.bits, f.channels == 1 ? 0x4 : 0x3) : Canonical(f, data);
    WriteFile(dir / "s.wav", file);
    sourceFmt = GetParam().extensible ? Slice(file, 20, 40) : FmtBody(f);
  }
  // The target's sample data; its header must be the one its source gives: the
  // canonical one for integer PCM, the source's own "fmt " for the extensible
  // form and for float, which adds a fact count.
  Bytes Target(const char* name = "t.wav") { return TargetOf(name, sourceFmt); }
  Bytes TargetOf(const char* name, const Bytes& fmt) {
    const Bytes out = ReadFile(dir / name);
    const std::size_t length = TargetHeaderFor(fmt, 0).size();
    if (out.size() < length) return {};
    EXPECT_EQ(Slice(out, 0, length), TargetHeaderFor(fmt, static_cast<std::uint32_t>(out.size() - length)));
    return Slice(out, length, out.size() - length);
  }
  Bytes Frames(std::size_t from, std::size_t count) const {
    return Slice(data, from * f.blockAlign(), count * f.blockAlign());
  }
  void Run(const std::vector<std::string>& args) {
    const RunResult r = dir.Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  Format f = GetParam().format;
  Bytes data;
  Bytes sourceFmt;  // the body of s.wav's "fmt "
  TempDir dir;
};

TEST_P(SampleFormats, CopiesInEveryUnitAndMode) {
  Run({"s", "t"});
  EXPECT_EQ(Target(), data);
  // Frames, seconds and bytes; a group, "+" and /ASYNC; then appended to.
  const std::string startByte = std::to_string(10 * f.blockAlign());
  const std::string countBytes = std::to_string(5 * f.blockAlign());
  Run({"{", "s", "/sb:" + startByte, "/cb:" + countBytes, "}", "+", "s", "t", "/o", "/st:0.9", "/async"});
  Bytes expected = Frames(10, 5);
  const Bytes tail = Frames(900, 100);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(Target(), expected);
  Run({"s", "t", "/a", "/ss:3", "/es:7"});
  const Bytes more = Frames(3, 4);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(Target(), expected);
}

TEST_P(SampleFormats, FadesFollowTheGainSchedule) {
  // In and out apart.
  Run({"s", "t", "/fi:0.3", "/fo:0.4"});
  EXPECT_EQ(Target(), Faded(Faded(data, f, 300, true), f, 400, false));
  // Overlapping: the fade-out works on the faded-in samples.
  Run({"s", "t", "/o", "/fi:0.8", "/fo:0.6"});
  EXPECT_EQ(Target(), Faded(Faded(data, f, 800, true), f, 600, false));
  // Over the whole file, with a buffer that splits frames.
  Run({"s", "t", "/o", "/fo:1", "/buffer:1001"});
  EXPECT_EQ(Target(), Faded(data, f, 1000, false));
  // A range copied, then faded in over all of it.
  Run({"s", "t", "/o", "/ss:500", "/cs:7", "/fi:0.007"});
  EXPECT_EQ(Target(), Faded(Frames(500, 7), f, 7, true));
}

// Every sample at negative full scale (float: -1.0): the first, middle and last
// frames of a fade-in and a fade-out of 400 frames, gains 0, 500, 997 and 1000,
// 500, 2.
TEST_P(SampleFormats, NegativeFullScaleAtTheEdgesAndMiddleOfTheFades) {
  Bytes low(data.size());
  for (std::size_t at = 0; at < low.size(); at += Width(f)) {
    if (IsFloat(f))
      WriteFloat(low, at, -1.0f);
    else
      WriteInt(low, at, Width(f), -(std::int64_t{1} << (f.bits - 1)));
  }
  WriteFile(dir / "low.wav", Canonical(f, low));
  Run({"low", "t", "/fi:0.4", "/fo:0.4"});
  const Bytes out = TargetOf("t.wav", FmtBody(f));
  ASSERT_EQ(out.size(), low.size());
  const std::int64_t min = -(std::int64_t{1} << (f.bits - 1));
  const std::pair<std::size_t, int> frames[] = {{0, 0}, {200, 500}, {399, 997}, {600, 1000}, {800, 500}, {999, 2}};
  for (const auto& [frame, gain] : frames) {
    SCOPED_TRACE(frame);
    for (std::size_t c = 0; c < f.channels; ++c) {
      const std::size_t at = frame * f.blockAlign() + c * Width(f);
      if (IsFloat(f)) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(ReadFloat(out, at)),
                  std::bit_cast<std::uint32_t>(static_cast<float>(-1.0 * gain / 1000.0)));
      } else {
        EXPECT_EQ(ReadInt(out, at, Width(f)), min * gain / 1000);
      }
    }
  }
}

// The extensible form adds its channel mask (FC for mono, FL FR for stereo here).
TEST_P(SampleFormats, ViewShowsTheWidthAndFloat) {
  const RunResult r = dir.Run({"s", "/v"});
  const std::string format = IsFloat(f) ? "format      float\n" : "";
  const std::string mask = !GetParam().extensible ? ""
                           : f.channels == 1      ? "channel mask 0x00000004 (FC)\n"
                                                  : "channel mask 0x00000003 (FL FR)\n";
  EXPECT_EQ(r.out, "file:       s.wav\nfile size   " + std::to_string(data.size()) +
                       " byte\nsamples     1000\nduration    1.000 seconds  00:00:01.000\nchannels    " +
                       (f.channels == 1 ? "mono" : "stereo") + "\n" + mask + "bits/sample " + std::to_string(f.bits) +
                       "\n" + format + "samples/sec 1000\n\n");
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(E2E, SampleFormats,
                         ::testing::Values(SampleCase{"Int8Mono", Format{1, 1, 1000, 8}, false},
                                           SampleCase{"Int8StereoExtensible", Format{1, 2, 1000, 8}, true},
                                           SampleCase{"Int16Stereo", Format{1, 2, 1000, 16}, false},
                                           SampleCase{"Int16MonoExtensible", Format{1, 1, 1000, 16}, true},
                                           SampleCase{"Int24Mono", Format{1, 1, 1000, 24}, false},
                                           SampleCase{"Int24Stereo", Format{1, 2, 1000, 24}, false},
                                           SampleCase{"Int24StereoExtensible", Format{1, 2, 1000, 24}, true},
                                           SampleCase{"Int32Stereo", Format{1, 2, 1000, 32}, false},
                                           SampleCase{"Int32MonoExtensible", Format{1, 1, 1000, 32}, true},
                                           SampleCase{"Float32Mono", Format{3, 1, 1000, 32}, false},
                                           SampleCase{"Float32Stereo", Format{3, 2, 1000, 32}, false},
                                           SampleCase{"Float32StereoExtensible", Format{3, 2, 1000, 32}, true}),
                         ::testing::PrintToStringParamName());

// Frames of 6 bytes across the boundaries of odd-sized buffers, with the reader
// thread and without: the same bytes.
TEST(SampleFormatsAsync, A24BitCopyWithAnOddBuffer) {
  TempDir dir;
  const Format f{1, 2, 44100, 24};
  const Bytes data = Samples(f, 20000);
  WriteFile(dir / "s.wav", Canonical(f, data));
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"/async", "/buffer:1001"}, {"/async", "/buffer:7"}, {"/buffer:1001"}}) {
    SCOPED_TRACE(extra.back());
    std::vector<std::string> args{"s", "t", "/o", "/ss:1"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = dir.Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes out = ReadFile(dir / "t.wav");
    EXPECT_EQ(Slice(out, 0, 44), Header(f, static_cast<std::uint32_t>(data.size() - 6)));
    EXPECT_EQ(Slice(out, 44, out.size() - 44), Slice(data, 6, data.size() - 6));
  }
}

TEST(SampleFormatsRefused, OtherWidthsAndFormatsKeepTheirMessages) {
  TempDir dir;
  const Bytes data = Pattern(480);
  const std::pair<Bytes, std::string> cases[] = {
      {Canonical(Format{1, 2, 8000, 12}, data), "sorry, neither 16 nor 8 bit in file x.wav (12 bits)"},
      {Canonical(Format{1, 1, 8000, 20}, data), "sorry, neither 16 nor 8 bit in file x.wav (20 bits)"},
      {Canonical(Format{1, 1, 8000, 64}, data), "sorry, neither 16 nor 8 bit in file x.wav (64 bits)"},
      {Extensible(Format{1, 1, 8000, 20}, data, 20, 4), "sorry, neither 16 nor 8 bit in file x.wav (20 bits)"},
      {Extensible(Format{1, 1, 8000, 64}, data, 64, 4), "sorry, neither 16 nor 8 bit in file x.wav (64 bits)"},
      {Canonical(Format{3, 1, 8000, 16}, data), "sorry, no PCM in file x.wav (format tag 0x0003)"},
      // 64-bit float is said as such, not as a format tag that reads "no audio".
      {Canonical(Format{3, 1, 8000, 64}, data), "sorry, no PCM in file x.wav (64-bit float samples are not supported)"},
      {Extensible(Format{3, 2, 8000, 64}, data, 64, 3),
       "sorry, no PCM in file x.wav (64-bit float samples are not supported)"},
      {Extensible(Format{3, 1, 8000, 16}, data, 16, 4), "sorry, no PCM in file x.wav (format tag 0x0003)"},
      {Canonical(Format{2, 1, 8000, 16}, data), "sorry, no PCM in file x.wav (format tag 0x0002)"},
      {Canonical(Format{0xFFFE, 1, 8000, 16}, data), "sorry, no PCM in file x.wav (format tag 0xFFFE)"},
      {Extensible(Format{6, 1, 8000, 8}, data, 8, 4), "sorry, no PCM in file x.wav (format tag 0x0006)"},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(std::to_string(Get16(file, 20)) + "/" + std::to_string(Get16(file, 34)) + " " + message);
    WriteFile(dir / "x.wav", file);
    const RunResult r = dir.Run({"x", "t"});
    EXPECT_EQ(r.out, message + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "t.wav"));
  }
}

// A float file as other programs write it (18-byte fmt chunk, fact chunk before
// the data) grows in place, its fact count with it; klipster's own float target,
// which keeps that 18-byte "fmt " and has a fact count of its own, grows as well.
TEST(SampleFormatsAppend, ForeignAndOwnFloatTargetsGrow) {
  TempDir dir;
  const Format f{3, 1, 8000, 32};
  const Bytes data = Samples(f, 100);
  WriteFile(dir / "s.wav", Canonical(f, data));
  Bytes fmt18 = FmtBody(f);
  Put16(fmt18, 0);
  Bytes fact;
  Put32(fact, 100);
  const Bytes foreign = ChunkFile({{"fmt ", fmt18}, {"fact", fact}, {"data", data}});
  WriteFile(dir / "foreign.wav", foreign);

  RunResult r = dir.Run({"s", "foreign", "/a", "/cs:10"});
  EXPECT_EQ(r.status, 0) << r.out;
  Bytes grown = foreign;
  grown.insert(grown.end(), data.begin(), data.begin() + 40);
  const std::size_t factCount = 12 + 8 + 18 + 8;
  const std::size_t dataSize = factCount + 4 + 4;
  for (int i = 0; i < 4; ++i) {
    grown[4 + i] = static_cast<std::uint8_t>((grown.size() - 8) >> (8 * i));
    grown[factCount + i] = static_cast<std::uint8_t>(110 >> (8 * i));
    grown[dataSize + i] = static_cast<std::uint8_t>(440 >> (8 * i));
  }
  EXPECT_EQ(ReadFile(dir / "foreign.wav"), grown);

  r = dir.Run({"foreign", "own"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = dir.Run({"s", "own", "/a", "/cs:10"});
  ASSERT_EQ(r.status, 0) << r.out;
  // own holds the grown foreign file's frames and 10 more.
  Bytes expected = TargetHeaderFor(fmt18, 120 * 4);
  expected.insert(expected.end(), data.begin(), data.end());
  expected.insert(expected.end(), data.begin(), data.begin() + 40);
  expected.insert(expected.end(), data.begin(), data.begin() + 40);
  EXPECT_EQ(ReadFile(dir / "own.wav"), expected);
  // A float file and an integer file of the same width are no one format.
  WriteFile(dir / "i.wav", Canonical(Format{1, 1, 8000, 32}, data));
  EXPECT_EQ(dir.Run({"s", "i", "/a"}).out,
            "file s.wav and file i.wav have different format\n  float vs integer samples\n");
}

}  // namespace

// End-to-end: fades applied in place to the target, against the linear gain in
// thousandths (64-bit product), on 8- and 16-bit data.
#include "support/Klipster.h"

using namespace ktest;

namespace {

// The expected data after a fade of n frames (rising: from the start).
Bytes Faded(Bytes data, const Format& f, std::uint64_t n, bool rising) {
  // n must not exceed the frame count: a falling fade would wrap frames - n, and a rising one
  // would index past the data.
  const std::size_t align = f.blockAlign();
  const std::size_t frames = data.size() / align;
  const std::size_t first = rising ? 0 : frames - n;
  for (std::uint64_t i = 0; i < n; ++i) {
    // Rising gain starts at 0 and stays below 1000; falling gain starts at 1000 and ends above 0.
    // With n = 300, frame 100 gets 333 rising and 666 falling.
    const std::uint64_t g = rising ? 1000 * i / n : 1000 * (n - i) / n;
    for (std::size_t c = 0; c < f.channels; ++c) {
      const std::size_t at = (first + i) * align + c * (f.bits / 8);
      if (f.bits == 8) {
        // 8-bit samples are unsigned around 128, so the gain acts on the distance from it: byte 0
        // at gain 500 becomes -64, stored as 64.
        const std::int64_t v = static_cast<std::int64_t>(data[at]) - 128;
        data[at] = static_cast<std::uint8_t>(v * static_cast<std::int64_t>(g) / 1000 + 128);
      } else {
        // Read as signed, so negative samples shrink towards zero; the cast back keeps the two's
        // complement bits, stored low byte first.
        const auto v = static_cast<std::int16_t>(Get16(data, at));
        const auto w = static_cast<std::uint16_t>(v * static_cast<std::int64_t>(g) / 1000);
        data[at] = static_cast<std::uint8_t>(w);
        data[at + 1] = static_cast<std::uint8_t>(w >> 8);
      }
    }
  }
  return data;
}

// The target's bytes behind its 44-byte header. A shorter file gives empty data, as the
// subtraction would wrap.
Bytes TargetData(const TempDir& dir) {
  const Bytes out = ReadFile(dir / "t.wav");
  EXPECT_TRUE(HeaderMatchesLength(out));
  return out.size() < 44 ? Bytes{} : Slice(out, 44, out.size() - 44);
}

struct FadeFormat {
  Format format;
  const char* name;
};
// A case prints as its name, which also names it.
void PrintTo(const FadeFormat& c, std::ostream* os) { *os << c.name; }

class Fades : public ::testing::TestWithParam<FadeFormat> {};

TEST_P(Fades, InOutAndOverlapFollowTheGain) {
  Format f = GetParam().format;
  // At 1000 frames a second, 0.3 seconds are 300 frames and the source lasts one second.
  f.rate = 1000;
  TempDir dir;
  const Bytes data = Pattern(1000 * f.blockAlign());
  WriteFile(dir / "s.wav", Canonical(f, data));

  RunResult r = dir.Run({"s", "t", "/fi:0.3", "/fo:0.4"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetData(dir), Faded(Faded(data, f, 300, true), f, 400, false));

  // Overlapping: the fade-out works on the faded-in samples.
  r = dir.Run({"s", "t", "/o", "/fo:0.6", "/fi:0.8"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Frames 400 to 799 get both gains, each truncated. At frame 500 they are 625 and 833, so a
  // 16-bit sample of 1000 becomes 625, then 520.
  EXPECT_EQ(TargetData(dir), Faded(Faded(data, f, 800, true), f, 600, false));

  // A buffer that is not a whole number of frames gives the same bytes.
  r = dir.Run({"s", "t", "/o", "/fo:0.6", "/fi:0.8", "/buffer:3"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetData(dir), Faded(Faded(data, f, 800, true), f, 600, false));
}

TEST_P(Fades, ExactlyTheDataIsFadedOneFrameMoreIsRefused) {
  Format f = GetParam().format;
  f.rate = 1000;
  TempDir dir;
  const Bytes data = Pattern(1000 * f.blockAlign());
  WriteFile(dir / "s.wav", Canonical(f, data));

  RunResult r = dir.Run({"s", "t", "/fo:1", "/fi:0"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetData(dir), Faded(data, f, 1000, false));

  // The data lasts 1 second, so neither fade fits. The copy is still made and stays unfaded, but
  // the status is 1.
  r = dir.Run({"s", "t", "/o", "/fi:1.0015", "/fo:1.0015"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("used time: 0 seconds\nFadeIn time out of file\nFadeOut time out of file\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(TargetData(dir), data);
}

INSTANTIATE_TEST_SUITE_P(E2E, Fades,
                         ::testing::Values(FadeFormat{Format{1, 1, 1000, 8}, "Mono8"},
                                           FadeFormat{Format{1, 2, 1000, 16}, "Stereo16"}),
                         ::testing::PrintToStringParamName());

TEST(FadesLong, AFadeBeyond4294967FramesStaysLinear) {
  TempDir dir;
  const Format f{1, 1, 44100, 8};
  const std::size_t frames = 44100 * 100;  // 100 seconds
  Bytes data(frames);
  // Full-scale samples make the gain visible; at the midpoint 128 it would change nothing.
  for (std::size_t i = 0; i < frames; ++i) data[i] = static_cast<std::uint8_t>(i % 2 ? 255 : 0);
  WriteFile(dir / "s.wav", Canonical(f, data));
  // From frame 4294968 on, 1000 * i exceeds 32 bits: a wrapped product of 704 would give gain 0
  // instead of 993.
  const RunResult r = dir.Run({"s", "t", "/fi:98"});  // 4321800 frames
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetData(dir), Faded(data, f, 4321800, true));
}

}  // namespace

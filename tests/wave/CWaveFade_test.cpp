// Fade-in and fade-out in place against the integer gain formula.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/StdoutCapture.h"
#include "wave/CWave.h"
#include "wave/Settings.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

// Runs FadeIn and FadeOut on the samples of an existing file and compares the result byte by byte
// with values worked out here from the gain formula. Faded writes the file, opens it as an append
// target so that its data is kept, runs the fades in the order in, out, and reads the data back
// after the close. The helpers below repeat the integer arithmetic with its truncation, so a
// change of rounding in the fades shows up as a failed comparison. The last test exchanges the
// target's handle to make single file calls fail.
class FadeTest : public TempDirTest {
protected:
  // Writes the data as the only content of a target and runs the fades on it
  // (n = 0xFFFFFFFF: that fade is not run) through a buffer of bufferSize bytes;
  // returns the data afterwards.
  Bytes Faded(const Format& f, const Bytes& data, ULONG fadeIn, ULONG fadeOut, std::string* printed = nullptr,
              ULONG bufferSize = kDefaultBufferSize) {
    WriteFile(Path("t.wav"), Canonical(f, data));
    // This source has no frames. It is there for the header that opening a target asks for; the
    // fades work on the data already in t.wav.
    WriteFile(Path("s.wav"), Canonical(f, {}));
    testsupport::StdoutCapture capture;
    {
      CWave source(SOpenSource{Path("s.wav").c_str()});
      CWave target(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(source.Header()), ETargetMode::kAppend});
      if (fadeIn != 0xFFFFFFFFu) target.FadeIn(fadeIn, bufferSize);
      if (fadeOut != 0xFFFFFFFFu) target.FadeOut(fadeOut, bufferSize);
    }
    const std::string out = capture.Finish();
    if (printed != nullptr) *printed = out;
    const Bytes file = ReadFile(Path("t.wav"));
    return Bytes(file.begin() + 44, file.end());
  }
};

// The gain of frame i of an n-frame fade, in thousandths.
std::uint64_t GainIn(std::uint64_t i, std::uint64_t n) { return 1000 * i / n; }
// For n = 4 the gains are 1000, 750, 500, 250, while GainIn gives 0, 250, 500, 750. A fade-in
// starts in silence, but a fade-out does not quite reach it.
std::uint64_t GainOut(std::uint64_t i, std::uint64_t n) { return 1000 * (n - i) / n; }

// The gain is cast to a signed type because a negative sample times an unsigned 64-bit value would
// become a huge positive number. The division truncates toward zero: -1 at gain 500 gives 0, and
// 32767 gives 16383.
int Scale16(int v, std::uint64_t g) { return static_cast<int>(v * static_cast<std::int64_t>(g) / 1000); }
// 8-bit samples are unsigned with silence at 128, so the distance from 128 is scaled: 0 at gain
// 500 gives -64 + 128 = 64.
int Scale8(int v, std::uint64_t g) { return static_cast<int>((v - 128) * static_cast<std::int64_t>(g) / 1000 + 128); }

// The low byte comes first. The cast brings back the sign: the bytes 00 80 form 0x8000, which is
// -32768.
int Sample16(const Bytes& b, std::size_t at) { return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8)); }

TEST_F(FadeTest, HalfGainOnTheSampleLimits) {
  Format mono16{1, 1, 8000, 16};
  for (const auto& [v, expected] : {std::pair{32767, 16383}, {-32768, -16384}, {-1, 0}, {1000, 500}}) {
    Bytes data;
    Put16(data, 1234);
    Put16(data, static_cast<std::uint16_t>(v));
    const Bytes out = Faded(mono16, data, 2, 0xFFFFFFFFu);  // frame 1 of 2 gets 500
    EXPECT_EQ(Sample16(out, 0), 0);
    EXPECT_EQ(Sample16(out, 2), expected) << v;
  }
  Format mono8{1, 1, 8000, 8};
  for (const auto& [v, expected] : {std::pair{255, 191}, {0, 64}, {128, 128}, {127, 128}}) {
    const Bytes out = Faded(mono8, {200, static_cast<std::uint8_t>(v)}, 2, 0xFFFFFFFFu);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], expected) << v;
  }
}

struct FadeCase {
  const char* label;
  Format format;
  ULONG frames;
  ULONG fadeIn;   // 0xFFFFFFFF: none
  ULONG fadeOut;  // 0xFFFFFFFF: none
  ULONG buffer;   // the fades' buffer size
};

TEST_F(FadeTest, FramesFollowTheGainFormula) {
  // Buffer sizes are in bytes and must not affect the result. With 4-byte frames, 10 bytes hold
  // two and a half frames and 3 bytes not even one.
  const FadeCase cases[] = {
      {"16-bit stereo fade-in", {1, 2, 44100, 16}, 3000, 2500, 0xFFFFFFFFu, 409600},
      {"16-bit stereo fade-out, small buffer", {1, 2, 44100, 16}, 3000, 0xFFFFFFFFu, 2999, 64},
      {"buffer not a whole number of frames", {1, 2, 44100, 16}, 500, 333, 0xFFFFFFFFu, 10},
      {"buffer smaller than a frame", {1, 2, 44100, 16}, 50, 0xFFFFFFFFu, 50, 3},
      {"8-bit mono both, overlapping", {1, 1, 8000, 8}, 1000, 700, 600, 100},
      {"8-bit stereo fade exactly the data", {1, 2, 8000, 8}, 400, 400, 400, 409600},
      {"three channels", {1, 3, 8000, 16}, 90, 90, 0xFFFFFFFFu, 600},
      {"zero frames change nothing", {1, 2, 8000, 16}, 100, 0, 0, 409600},
      {"one-frame fades", {1, 2, 8000, 16}, 100, 1, 1, 409600},
      {"gain steps of several thousandths per frame", {1, 1, 8000, 8}, 1000, 7, 999, 5},
  };
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ULONG align = c.format.blockAlign();
    const Bytes data = Pattern(static_cast<std::size_t>(c.frames) * align);
    std::string printed;
    const Bytes out = Faded(c.format, data, c.fadeIn, c.fadeOut, &printed, c.buffer);
    EXPECT_EQ(printed, "");
    ASSERT_EQ(out.size(), data.size());
    Bytes expected = data;
    for (ULONG frame = 0; frame < c.frames; ++frame) {
      for (ULONG ch = 0; ch < c.format.channels; ++ch) {
        const std::size_t at = static_cast<std::size_t>(frame) * align + ch * (c.format.bits / 8);
        int v = c.format.bits == 8 ? expected[at] : Sample16(expected, at);
        // Fade-in first, then the fade-out on the already faded samples.
        if (c.fadeIn != 0xFFFFFFFFu && frame < c.fadeIn) {
          const auto g = GainIn(frame, c.fadeIn);
          v = c.format.bits == 8 ? Scale8(v, g) : Scale16(v, g);
        }
        // Where the fades overlap, a sample is scaled and truncated twice. With 700 and 600 of
        // 1000 frames, frame 500 gets 714 and then 833. A length of 0 never enters either branch,
        // so the gain functions do not divide by zero.
        if (c.fadeOut != 0xFFFFFFFFu && frame >= c.frames - c.fadeOut) {
          const auto g = GainOut(frame - (c.frames - c.fadeOut), c.fadeOut);
          v = c.format.bits == 8 ? Scale8(v, g) : Scale16(v, g);
        }
        expected[at] = static_cast<std::uint8_t>(v);
        if (c.format.bits == 16) expected[at + 1] = static_cast<std::uint8_t>(v >> 8);
      }
    }
    EXPECT_EQ(out, expected);
  }
}

TEST_F(FadeTest, AFadeLongerThanTheDataIsRefusedAndChangesNothing) {
  Format f{1, 2, 8000, 16};
  const Bytes data = Pattern(400);  // 100 frames
  std::string printed;
  EXPECT_EQ(Faded(f, data, 101, 0xFFFFFFFFu, &printed), data);
  EXPECT_EQ(printed, "FadeIn time out of file\n");
  EXPECT_EQ(Faded(f, data, 0xFFFFFFFFu, 101, &printed), data);
  EXPECT_EQ(printed, "FadeOut time out of file\n");
  // 0x40000001 frames of 4 bytes wrap to 4 bytes in 32 bits, which would pass as a short fade. The
  // refusal of the first fade does not keep the second from being tried.
  EXPECT_EQ(Faded(f, data, 0x40000001u, 0x40000001u, &printed), data);  // n x 4 passes 32 bits
  EXPECT_EQ(printed, "FadeIn time out of file\nFadeOut time out of file\n");
}

TEST_F(FadeTest, LongFadesDoNotWrapTheGainProduct) {
  // Past 4294967 frames 1000 x i no longer fits 32 bits.
  Format mono8{1, 1, 8000, 8};
  const ULONG frames = 4300000;
  const Bytes data(frames, 255);
  const Bytes out = Faded(mono8, data, frames, 0xFFFFFFFFu);
  // The indexes lie on both sides of the limit. At 4294968 the true gain is 998 and the sample
  // becomes 254; a product wrapped to 32 bits would be 704, giving gain 0 and the sample 128.
  for (ULONG i : {0u, 1u, 4294966u, 4294967u, 4294968u, 4299999u})
    EXPECT_EQ(out[i], Scale8(255, GainIn(i, frames))) << i;
}

TEST_F(FadeTest, FailedFileCallsEndTheFadeWithTheirMessage) {
  Format f{1, 2, 8000, 16};
  const Bytes file = Canonical(f, Pattern(4000));
  struct Case {
    const char* label;
    int openFlags;  // -1: a pipe
    bool fadeIn;
    std::string message;
  } cases[] = {
      {"writes fail", O_RDONLY, true, "FadeIn error 6 (Bad file descriptor)\n"},
      {"reads fail", O_WRONLY, false, "FadeOut error 6 (Bad file descriptor)\n"},
      {"the file pointer cannot move", -1, true, "PtrError on FadeIn 87 (Illegal seek)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(Path("t.wav"), file);
    WriteFile(Path("other.wav"), file);
    WriteFile(Path("s.wav"), Canonical(f, {}));
    int pipeEnds[2] = {-1, -1};
    std::string printed;
    const ULONG errorsBefore = reportedErrors.load();
    {
      CWave source(SOpenSource{Path("s.wav").c_str()});
      CWave target(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(source.Header()), ETargetMode::kAppend});
      // The target's handle now refers to another open file; dup2 keeps its number.
      int other = -1;
      if (c.openFlags < 0) {
        ASSERT_EQ(::pipe(pipeEnds), 0);
        // A duplicate, so that other can be closed below like an opened file while both pipe ends
        // stay open until the target is gone.
        other = ::dup(pipeEnds[0]);
      } else {
        other = ::open(Path("other.wav").c_str(), c.openFlags);
      }
      ASSERT_GE(other, 0);
      ASSERT_EQ(::dup2(other, static_cast<int>(target.Handle())), static_cast<int>(target.Handle()));
      ::close(other);
      testsupport::StdoutCapture capture;
      if (c.fadeIn)
        target.FadeIn(500, kDefaultBufferSize);
      else
        target.FadeOut(500, kDefaultBufferSize);
      printed = capture.Finish();
    }
    for (int end : pipeEnds)
      if (end >= 0) ::close(end);
    EXPECT_EQ(printed, c.message);
    // Counted after the target has closed, so the failed fade gives one error and the close adds
    // none.
    EXPECT_EQ(reportedErrors.load(), errorsBefore + 1);
    EXPECT_EQ(ReadFile(Path("other.wav")), file);
    EXPECT_EQ(ReadFile(Path("t.wav")), file);
  }
}

}  // namespace

// End-to-end: the target holds whole frames after every step: a source that ends
// inside a frame, buffers that are no whole number of frames, a disk that fills
// half-way through a frame, and an appended-to target that ends in a part-frame.
#include "support/Klipster.h"
#include "support/SmallDisk.h"

using namespace ktest;

namespace {

// The data after a fade-out of the last n frames of 16-bit data: frame i of the
// region gets the gain 1000 * (n - i) / n in thousandths, truncated toward zero.
Bytes FadedOut16(Bytes data, std::size_t channels, std::uint64_t n) {
  const std::size_t align = channels * 2;
  const std::size_t first = data.size() / align - n;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto gain = static_cast<std::int64_t>(1000 * (n - i) / n);
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t at = (first + i) * align + 2 * c;
      const auto v = static_cast<std::int16_t>(Get16(data, at));
      const auto w = static_cast<std::uint16_t>(v * gain / 1000);
      data[at] = static_cast<std::uint8_t>(w);
      data[at + 1] = static_cast<std::uint8_t>(w >> 8);
    }
  }
  return data;
}

Bytes DataOf(const Bytes& file) { return file.size() < 44 ? Bytes{} : Slice(file, 44, file.size() - 44); }

struct PartFrameCase {
  const char* label;
  std::vector<std::string> args;
  bool withB;             // b.wav follows a.wav
  std::uint64_t fadeOut;  // frames faded at the end
};

// a.wav's header states 1000 frames; the file ends 1 byte into frame 500.
TEST(PartFrameSource, LaterFramesStayInPlace) {
  const Format f{1, 2, 1000, 16};
  const Bytes a = Pattern(500 * 4 + 1, 1);
  const Bytes b = Pattern(300 * 4, 2);
  const PartFrameCase cases[] = {
      {"a further source", {"a", "+", "b", "t"}, true, 0},
      {"a further source, reader thread, odd buffer", {"a", "+", "b", "t", "/ASYNC", "/buffer:1001"}, true, 0},
      {"a fade-out", {"a", "t", "/fo:0.25"}, false, 250},
      {"a fade-out over both sources", {"a", "+", "b", "t", "/fo:0.4", "/buffer:7"}, true, 400},
  };
  for (const PartFrameCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "a.wav", Canonical(f, a, 1000 * 4));
    WriteFile(dir / "b.wav", Canonical(f, b));
    const RunResult r = dir.Run(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("\nfile a.wav ends early: 2000 of 4000 bytes copied\n"), std::string::npos) << r.out;
    Bytes expected = Slice(a, 0, 500 * 4);
    if (c.withB) expected = Joined(expected, b);
    if (c.fadeOut != 0) expected = FadedOut16(expected, f.channels, c.fadeOut);
    const Bytes target = ReadFile(dir / "t.wav");
    EXPECT_TRUE(HeaderMatchesLength(target));
    EXPECT_EQ(DataOf(target), expected);
  }
}

struct BufferCase {
  const char* buffer;
  bool cut;  // the source ends 5 bytes into a frame, before its stated end
};

// 16-bit 3-channel frames are 6 bytes: neither the default buffer nor an odd one
// is a whole number of them.
TEST(ThreeChannels, CopiesEveryFrameWithAnyBuffer) {
  const Format f{1, 3, 44100, 16};
  const Bytes whole = Pattern(150001 * 6, 3);  // three default buffers
  const Bytes cut = Pattern(1000 * 6 + 5, 4);
  const BufferCase cases[] = {
      {"", false}, {"/buffer:40001", false}, {"", true}, {"/buffer:1001", true}, {"/buffer:4", true}};
  for (const char* mode : {"", "/ASYNC"}) {
    for (const BufferCase& c : cases) {
      SCOPED_TRACE(std::string(mode) + " " + c.buffer + (c.cut ? " cut" : ""));
      TempDir dir;
      WriteFile(dir / "s.wav", c.cut ? Canonical(f, cut, 2000 * 6) : Canonical(f, whole));
      std::vector<std::string> args = {"s", "t"};
      for (const char* option : {mode, c.buffer})
        if (*option != '\0') args.push_back(option);
      const RunResult r = dir.Run(args);
      EXPECT_EQ(r.status, c.cut ? 1 : 0) << r.out;
      if (c.cut) {
        EXPECT_NE(r.out.find("\nfile s.wav ends early: 6000 of 12000 bytes copied\n"), std::string::npos) << r.out;
      }
      EXPECT_EQ(ReadFile(dir / "t.wav"), Canonical(f, c.cut ? Slice(cut, 0, 6000) : whole));
    }
  }
}

TEST(PartFrameTarget, AppendingCutsThePartFrameFirst) {
  const Format f{1, 3, 1000, 16};
  const Bytes old = Pattern(200 * 6 + 4, 5);  // e.g. left by a run that was killed
  const Bytes more = Pattern(100 * 6, 6);
  for (const std::int64_t stated : {std::int64_t{0}, std::int64_t{200 * 6}}) {
    SCOPED_TRACE(stated);
    TempDir dir;
    WriteFile(dir / "t.wav", Canonical(f, old, stated));
    WriteFile(dir / "b.wav", Canonical(f, more));
    const RunResult r = dir.Run({"b", "t", "/a", "/fo:0.15"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("rror"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir / "t.wav"), Canonical(f, FadedOut16(Joined(Slice(old, 0, 200 * 6), more), 3, 150)));
  }
}

// A small tmpfs as the target's file system.
using FullDisk = SmallDisk;

TEST_F(FullDisk, AWriteThatFailsInsideAFrameLeavesWholeFramesAndTheFadeLinesUp) {
  const Format f{1, 3, 1000, 16};
  const Bytes data = Pattern(100000 * 6, 7);
  WriteFile(dir / "s.wav", Canonical(f, data));
  for (const char* mode : {"", "/ASYNC"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {"s", "small/t.wav", "/o", "/buffer:1001", "/fo:0.1"};
    if (*mode != '\0') args.push_back(mode);
    const RunResult r = dir.Run(args);
    EXPECT_EQ(r.status, 1) << r.out;
    const Bytes target = ReadFile(dir / "small" / "t.wav");
    ASSERT_TRUE(HeaderMatchesLength(target)) << target.size();
    const std::size_t n = target.size() - 44;
    ASSERT_EQ(n % 6, 0u);
    ASSERT_GT(n, 100u * 6);
    // The figure is what the target holds.
    EXPECT_NE(r.out.find("\nWriteError 112 (No space left on device), " + std::to_string(target.size()) +
                         " Bytes written\nDisk Full\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("FadeOut"), std::string::npos) << r.out;
    EXPECT_EQ(DataOf(target), FadedOut16(Slice(data, 0, n), 3, 100));
  }
}

}  // namespace

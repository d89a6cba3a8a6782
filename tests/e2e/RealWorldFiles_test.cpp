// End-to-end: WAV files as other programs write them. The extensible form of the
// format chunk (integer PCM in any channel count, valid bits below the container
// width) is copied with its "fmt " kept and viewed with its channel mask, and
// streamed files whose sizes say "to the end of the file" like canonical files;
// other sub-formats and short extensible chunks are refused.
#include "support/Klipster.h"

using namespace ktest;

namespace {

// The view listing of one file, as klipster prints it; an extensible file's
// lines of its channel mask and valid bits are given.
std::string ViewLines(const std::string& name, std::uint32_t dataBytes, const Format& f, const char* duration,
                      const std::string& maskLine = "", const std::string& validLine = "") {
  const std::uint32_t frames = dataBytes / f.blockAlign();
  const std::string channels = f.channels == 1 ? "mono" : f.channels == 2 ? "stereo" : std::to_string(f.channels);
  return "file:       " + name + "\nfile size   " + std::to_string(dataBytes) + " byte\nsamples     " +
         std::to_string(frames) + "\nduration    " + duration + "\nchannels    " + channels + "\n" + maskLine +
         "bits/sample " + std::to_string(f.bits) + "\n" + validLine + "samples/sec " + std::to_string(f.rate) + "\n\n";
}

Bytes TargetOf(const TempDir& dir, const std::string& name) { return ReadFile(dir / name); }

struct ExtensibleCase {
  const char* label;
  Format format;
  std::uint16_t validBits;
  std::uint32_t channelMask;
  const char* duration;  // the view's duration line for 1200 frames
  const char* maskLine;  // and its channel mask line
};
// A case prints as its label, which also names it.
void PrintTo(const ExtensibleCase& c, std::ostream* os) { *os << c.label; }

class ExtensibleFiles : public ::testing::TestWithParam<ExtensibleCase> {};

TEST_P(ExtensibleFiles, AreCopiedWithTheirFormatChunkAndViewedWithTheirMask) {
  const ExtensibleCase& c = GetParam();
  TempDir dir;
  const Format& f = c.format;
  const Bytes data = Pattern(1200u * f.blockAlign(), 5);
  const Bytes file = Extensible(f, data, c.validBits, c.channelMask);
  WriteFile(dir / "x.wav", file);
  const Bytes fmt = Slice(file, 20, 40);
  const bool fewerValid = c.validBits < f.bits;

  RunResult r = dir.Run({"x", "/v"});
  EXPECT_EQ(r.out, ViewLines("x.wav", static_cast<std::uint32_t>(data.size()), f, c.duration, c.maskLine,
                             fewerValid ? "valid bits  " + std::to_string(c.validBits) + "\n" : ""));
  EXPECT_EQ(r.status, 0);

  // The whole file, then a range: the target keeps the source's "fmt " byte for
  // byte, channel mask and valid bits with it.
  r = dir.Run({"x", "t"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetOf(dir, "t.wav"), Joined(TargetHeaderFor(fmt, static_cast<std::uint32_t>(data.size())), data));
  r = dir.Run({"x", "t", "/o", "/ss:100", "/cs:50"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetOf(dir, "t.wav"), Joined(TargetHeaderFor(fmt, 50u * f.blockAlign()),
                                           Slice(data, 100u * f.blockAlign(), 50u * f.blockAlign())));

  // A canonical file of the same layout has no mask and all its bits valid: it
  // joins the extensible one where the valid bits are the container's, in a
  // target that takes the first source's "fmt ", and an append keeps the
  // target's; where the valid bits are fewer, both are refused naming the files.
  WriteFile(dir / "c.wav", Canonical(f, Slice(data, 0, 10u * f.blockAlign())));
  r = dir.Run({"c", "+", "x", "u", "/cs:2"});
  const std::string valid = std::to_string(c.validBits) + ", " + std::to_string(f.bits);
  if (fewerValid) {
    EXPECT_EQ(r.out, "file c.wav and file x.wav have different valid bits (" + std::to_string(f.bits) + ", " +
                         std::to_string(c.validBits) + ")\n");
    EXPECT_EQ(dir.Run({"x", "c", "/a", "/cs:3"}).out,
              "file x.wav and file c.wav have different valid bits (" + valid + ")\n");
    EXPECT_FALSE(fs::exists(dir / "u.wav"));
    EXPECT_EQ(ReadFile(dir / "c.wav"), Canonical(f, Slice(data, 0, 10u * f.blockAlign())));
    return;
  }
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetOf(dir, "u.wav"),
            Canonical(f, Joined(Slice(data, 0, 10u * f.blockAlign()), Slice(data, 0, 2u * f.blockAlign()))));
  r = dir.Run({"x", "c", "/a", "/cs:3"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetOf(dir, "c.wav"),
            Canonical(f, Joined(Slice(data, 0, 10u * f.blockAlign()), Slice(data, 0, 3u * f.blockAlign()))));
}

INSTANTIATE_TEST_SUITE_P(
    E2E, ExtensibleFiles,
    ::testing::Values(ExtensibleCase{"SixChannels16", Format{1, 6, 48000, 16}, 16, 0x3F, "0.025 seconds  00:00:00.025",
                                     "channel mask 0x0000003F (FL FR FC LFE BL BR)\n"},
                      ExtensibleCase{"Stereo16", Format{1, 2, 44100, 16}, 16, 0x3, "0.027 seconds  00:00:00.027",
                                     "channel mask 0x00000003 (FL FR)\n"},
                      ExtensibleCase{"Stereo12ValidBits", Format{1, 2, 8000, 16}, 12, 0x3,
                                     "0.150 seconds  00:00:00.150", "channel mask 0x00000003 (FL FR)\n"},
                      ExtensibleCase{"Mono8", Format{1, 1, 8000, 8}, 8, 0x4, "0.150 seconds  00:00:00.150",
                                     "channel mask 0x00000004 (FC)\n"}),
    ::testing::PrintToStringParamName());

TEST(ExtensibleRefusals, OtherSubFormatsAndShortChunksAreNoPcm) {
  TempDir dir;
  const Bytes data = Pattern(400);
  Format alaw{6, 2, 8000, 8};
  Format pcm{1, 2, 8000, 16};
  Format bits12{1, 1, 8000, 12};
  Bytes unknownGuid = Extensible(pcm, data, 16, 3);
  unknownGuid[20 + 24 + 6] = 0x55;  // in the fixed part of the sub-format (fmt bytes 24..39)
  const std::pair<Bytes, std::string> cases[] = {
      {Extensible(alaw, data, 8, 3), "sorry, no PCM in file x.wav (format tag 0x0006)"},
      {Extensible(pcm, data, 16, 3, 18), "sorry, no PCM in file x.wav (format tag 0xFFFE)"},
      {Extensible(pcm, data, 16, 3, 39), "sorry, no PCM in file x.wav (format tag 0xFFFE)"},
      {unknownGuid, "sorry, no PCM in file x.wav (format tag 0xFFFE)"},
      {Extensible(bits12, data, 12, 4), "sorry, neither 16 nor 8 bit in file x.wav (12 bits)"},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(message);
    WriteFile(dir / "x.wav", file);
    RunResult r = dir.Run({"x", "t"});
    EXPECT_EQ(r.out, message + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "t.wav"));
    r = dir.Run({"x", "/v"});
    EXPECT_EQ(r.out, "file:       x.wav\n" + message + "\n\n");
  }
}

// Its chunks all stand before its data: it grows with its sizes updated where
// they are, every other byte of its header as it was.
TEST(ExtensibleAppend, AnExtensibleTargetGrowsInPlace) {
  TempDir dir;
  const Format f;
  const Bytes target = Extensible(f, Pattern(400), 16, 3);
  WriteFile(dir / "t.wav", target);
  WriteFile(dir / "a.wav", Canonical(f, Pattern(40, 1)));
  const RunResult r = dir.Run({"a", "t", "/a"});
  EXPECT_EQ(r.status, 0) << r.out;
  Bytes expected = target;
  const Bytes added = Pattern(40, 1);
  expected.insert(expected.end(), added.begin(), added.end());
  const std::size_t dataSizeAt = target.size() - 400 - 4;
  for (int i = 0; i < 4; ++i) {
    expected[4 + i] = static_cast<std::uint8_t>((expected.size() - 8) >> (8 * i));
    expected[dataSizeAt + i] = static_cast<std::uint8_t>(440 >> (8 * i));
  }
  EXPECT_EQ(ReadFile(dir / "t.wav"), expected);
}

class StreamedFiles : public ::testing::TestWithParam<bool> {};

// Both sizes 0xFFFFFFFF: the data runs to the end of the file. The figures are
// the real ones, nothing is reported as ending early, and the status is 0.
TEST_P(StreamedFiles, RunToTheEndOfTheFile) {
  const bool list = GetParam();
  TempDir dir;
  const Format f{1, 2, 8000, 16};
  const Bytes data = Pattern(8000 * 4, 3);
  WriteFile(dir / "s.wav", Streamed(f, data, list));

  RunResult r = dir.Run({"s", "/v"});
  EXPECT_EQ(r.out, ViewLines("s.wav", 32000, f, "1.000 seconds  00:00:01.000"));
  EXPECT_EQ(r.status, 0);

  r = dir.Run({"s", "t"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(MaskRunFigures(r.out),
            "copying file s.wav at sample 0, time index 0.000 seconds (00:00:00.000), byte 0\n"
            "8000 samples, duration 1.000 seconds (00:00:01.000), 32000 bytes\n"
            "\r100.00 %   N Byte/s   still N seconds \n"
            "used time: N seconds\n");
  EXPECT_EQ(TargetOf(dir, "t.wav"), Canonical(f, data));

  r = dir.Run({"s", "t", "/o", "/st:0.5", "/cs:100000"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n4000 samples, duration 0.500 seconds"), std::string::npos) << r.out;
  EXPECT_EQ(TargetOf(dir, "t.wav"), Canonical(f, Slice(data, 16000, 16000)));
  EXPECT_EQ(dir.Run({"s", "t", "/o", "/ss:8000"}).out,
            "start out of range: frame 8000 of file s.wav, which holds 8000 frames\n");
}

INSTANTIATE_TEST_SUITE_P(E2E, StreamedFiles, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithList" : "Canonical"; });

TEST(StreamedFilesCut, ToWholeFramesPastFourGiBToo) {
  TempDir dir;
  const Format f{1, 2, 8000, 16};
  // A part of a frame at the end is no sample data.
  Bytes data = Pattern(403);
  WriteFile(dir / "odd.wav", Streamed(f, data, false));
  RunResult r = dir.Run({"odd", "t"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetOf(dir, "t.wav"), Canonical(f, Slice(data, 0, 400)));

  // A sparse file of 5 GiB: to its end as well, in whole frames (a file another
  // program wrote to a pipe and then to disk), which the view says.
  WriteFile(dir / "big.wav", Streamed(f, {}, false));
  fs::resize_file(dir / "big.wav", 5ull << 30);
  r = dir.Run({"big", "/v"});
  EXPECT_EQ(r.out.substr(0, r.out.find("duration")),
            "file:       big.wav\n"
            "file big.wav says 4294967295 bytes of sample data and holds 5368709076: read as a RIFF file past 4 GiB\n"
            "file size   5368709076 byte\nsamples     1342177269\n");
  EXPECT_EQ(r.status, 0);
}

// One writer marks an unknown length with 0x7FFFF000: where the data chunk is
// the file's last, the data run to the end of the file, shorter or longer than
// that; followed by a chunk, it is a real size.
TEST(StreamedFilesCut, TheUnknownLengthMarkerOfTheLastChunk) {
  TempDir dir;
  const Format f{1, 2, 8000, 16};
  const Bytes data = Pattern(8000, 5);
  Bytes marked = Canonical(f, data, 0x7FFFF000);
  WriteFile(dir / "short.wav", marked);
  RunResult r = dir.Run({"short", "t"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetOf(dir, "t.wav"), Canonical(f, data));

  // Longer than it says: a sparse file of 3 GiB.
  WriteFile(dir / "long.wav", marked);
  fs::resize_file(dir / "long.wav", 3ull << 30);
  r = dir.Run({"long", "/v"});
  EXPECT_NE(r.out.find("file size   3221225428 byte\n"), std::string::npos) << r.out;

  // A chunk behind the stated size: the size is real.
  WriteFile(dir / "chunk.wav", marked);
  {
    Bytes tail;
    PutTag(tail, "LIST");
    Put32(tail, 4);
    PutTag(tail, "INFO");
    fs::resize_file(dir / "chunk.wav", 44 + 0x7FFFF000ull);
    std::ofstream out(dir / "chunk.wav", std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  }
  r = dir.Run({"chunk", "/v"});
  EXPECT_NE(r.out.find("file size   2147479552 byte\n"), std::string::npos) << r.out;
}

// A stated size that the file does not hold is no streamed file: it keeps
// being reported as ending early.
TEST(StreamedFilesCut, ARealSizeBeyondTheFileStillEndsEarly) {
  TempDir dir;
  WriteFile(dir / "s.wav", Canonical(Format{}, Pattern(400), 0xFFFFFFF0));
  const RunResult r = dir.Run({"s", "t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ends early"), std::string::npos) << r.out;
}

}  // namespace

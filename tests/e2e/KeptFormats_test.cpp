// End-to-end: a target keeps its first source's "fmt ". Sources other programs
// write (ffmpeg and sox: six- and four-channel extensible files, 24-bit, float)
// and a 20-in-24 file made here are copied, joined, appended to, faded and cut by
// lists, in both copy modes; each target's "fmt " is compared field by field with
// its source's and read back by ffprobe (its channel layout), sox and a reader in
// Python. Fades of 20 valid bits in 24 work on the valid bits. Skipped where the
// program a case needs is not installed.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/Klipster.h"
#include "support/RiffChunks.h"

using namespace ktest;

namespace {

bool Have(const TempDir& dir, const char* tool) {
  return dir.Shell(std::string("command -v ") + tool + " >/dev/null").status == 0;
}

// The fields of a "fmt " body, the extensible form's where it has them.
struct FmtFields {
  std::uint32_t tag = 0, channels = 0, rate = 0, byteRate = 0, blockAlign = 0, bits = 0;
  std::uint32_t cbSize = 0, validBits = 0, channelMask = 0;
  Bytes subFormat;
  bool operator==(const FmtFields&) const = default;
};
void PrintTo(const FmtFields& f, std::ostream* os) {
  *os << "tag " << f.tag << ", " << f.channels << " channels, " << f.rate << " Hz, " << f.byteRate << " B/s, align "
      << f.blockAlign << ", " << f.bits << " bits, cbSize " << f.cbSize << ", valid " << f.validBits << ", mask "
      << f.channelMask << ", sub-format of " << f.subFormat.size() << " bytes";
}

FmtFields FieldsOf(const Bytes& body) {
  FmtFields f;
  if (body.size() < 16) return f;
  f.tag = Get16(body, 0);
  f.channels = Get16(body, 2);
  f.rate = Get32(body, 4);
  f.byteRate = Get32(body, 8);
  f.blockAlign = Get16(body, 12);
  f.bits = Get16(body, 14);
  if (body.size() >= 18) f.cbSize = Get16(body, 16);
  if (body.size() >= 40) {
    f.validBits = Get16(body, 18);
    f.channelMask = Get32(body, 20);
    f.subFormat = Slice(body, 24, 16);
  }
  return f;
}

bool IsFloat(const FmtFields& f) { return f.tag == 3 || (f.tag == 0xFFFE && Get16(f.subFormat, 0) == 3); }

// What a target made from the source must be: its "fmt " byte for byte, a fact
// count of its frames for float, nothing else but its data.
void ExpectKept(const fs::path& target, const Bytes& sourceFmt, const Bytes& data) {
  SCOPED_TRACE(target.filename().string());
  const std::vector<Chunk> chunks = ChunksOf(ReadFile(target));
  const FmtFields source = FieldsOf(sourceFmt);
  Bytes count;
  Put32(count, static_cast<std::uint32_t>(data.size() / source.blockAlign));
  std::vector<Chunk> expected = {Chunk{"fmt ", sourceFmt}};
  if (IsFloat(source)) expected.push_back(Chunk{"fact", count});
  expected.push_back(Chunk{"data", data});
  ASSERT_EQ(TagsOf(chunks), TagsOf(expected));
  EXPECT_EQ(FieldsOf(chunks.front().body), source);
  EXPECT_TRUE(chunks == expected);
}

// A reader written in Python: the fields it finds and the sizes checked against
// the file's length ("sizes ok"), or what is wrong.
constexpr const char kPythonReader[] = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
assert b[:4] == b'RIFF' and b[8:12] == b'WAVE', 'no RIFF/WAVE'
assert struct.unpack('<I', b[4:8])[0] == len(b) - 8, 'RIFF size'
at, fields, fact = 12, None, None
while at + 8 <= len(b):
    tag, size = b[at:at + 4], struct.unpack('<I', b[at + 4:at + 8])[0]
    body = b[at + 8:at + 8 + size]
    if tag == b'fmt ':
        tag_, ch, rate, _, align, bits = struct.unpack('<HHIIHH', body[:16])
        valid, mask = struct.unpack('<HI', body[18:24]) if len(body) >= 40 else (bits, 0)
        fields = (tag_, ch, rate, bits, valid, mask, align)
    if tag == b'fact':
        fact = struct.unpack('<I', body)[0]
    if tag == b'data':
        assert at + 8 + size == len(b), 'data size'
        frames = size // fields[6]
        assert fact is None or fact == frames, 'fact count'
        print('tag %d, %d channels, %d Hz, %d bits, %d valid, mask %d, %d frames, sizes ok'
              % (fields[:6] + (frames,)))
    at += 8 + size + (size & 1)
)";

std::string PythonLine(const FmtFields& f, std::size_t frames) {
  return "tag " + std::to_string(f.tag) + ", " + std::to_string(f.channels) + " channels, " + std::to_string(f.rate) +
         " Hz, " + std::to_string(f.bits) + " bits, " + std::to_string(f.validBits != 0 ? f.validBits : f.bits) +
         " valid, mask " + std::to_string(f.channelMask) + ", " + std::to_string(frames) + " frames, sizes ok\n";
}

struct SourceCase {
  const char* name;
  const char* tool;     // the program that writes it, "" for a file made here
  std::string command;  // writes s.wav
  const char* layout;   // ffprobe's channel layout of it
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

const std::string kSix =
    "0.1*sin(440*2*PI*t)|0.2*sin(550*2*PI*t)|0.3*sin(660*2*PI*t)|0.05|0.4*sin(770*2*PI*t)|"
    "0.5*sin(880*2*PI*t)";

class KeptFormats : public ::testing::TestWithParam<SourceCase> {
protected:
  void SetUp() override {
    const SourceCase& c = GetParam();
    if (*c.tool != '\0' && !Have(dir, c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    if (*c.tool != '\0') {
      ASSERT_EQ(dir.Shell(c.command).status, 0) << c.command;
    } else {
      // 20 valid bits in 24, stereo: every value a multiple of 16.
      Bytes data(24000 * 6);  // half a second
      for (std::size_t i = 0; i < data.size(); i += 3) {
        const auto v = static_cast<std::uint32_t>((i * 2654435761u) >> 8) & 0xFFFFF0u;
        data[i] = static_cast<std::uint8_t>(v), data[i + 1] = static_cast<std::uint8_t>(v >> 8);
        data[i + 2] = static_cast<std::uint8_t>(v >> 16);
      }
      WriteFile(dir / "s.wav", Extensible(Format{1, 2, 48000, 24}, data, 20, 0x3));
    }
    const std::vector<Chunk> chunks = ChunksOf(ReadFile(dir / "s.wav"));
    fmt = Find(chunks, "fmt ")->body;
    data = Find(chunks, "data")->body;
    fields = FieldsOf(fmt);
  }
  Bytes Frames(std::size_t from, std::size_t count) const {
    return Slice(data, from * fields.blockAlign, count * fields.blockAlign);
  }
  void Run(const std::vector<std::string>& args) {
    const RunResult r = dir.Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  TempDir dir;
  Bytes fmt;
  Bytes data;
  FmtFields fields;
};

TEST_P(KeptFormats, EveryTargetKeepsTheSourcesFormatChunk) {
  const std::size_t rate = fields.rate;
  // A range, in both copy modes; a join; an append; a fade; a cut list.
  Run({"s", "t", "/st:0.1", "/ct:0.2"});
  ExpectKept(dir / "t.wav", fmt, Frames(rate / 10, rate / 5));
  Run({"s", "a", "/st:0.1", "/ct:0.2", "/async", "/buffer:1001"});
  EXPECT_EQ(ReadFile(dir / "a.wav"), ReadFile(dir / "t.wav"));
  Run({"{", "s", "/cs:100", "}", "{", "s", "/ss:200", "}", "j"});
  Bytes joined = Frames(0, 100);
  const Bytes tail = Frames(200, data.size() / fields.blockAlign - 200);
  joined.insert(joined.end(), tail.begin(), tail.end());
  ExpectKept(dir / "j.wav", fmt, joined);
  Run({"s", "t", "/a", "/cs:300", "/async"});
  Bytes grown = Frames(rate / 10, rate / 5);
  const Bytes more = Frames(0, 300);
  grown.insert(grown.end(), more.begin(), more.end());
  ExpectKept(dir / "t.wav", fmt, grown);
  Run({"s", "f", "/fi:0.05", "/fo:0.05"});
  ASSERT_EQ(Find(ChunksOf(ReadFile(dir / "f.wav")), "fmt ")->body, fmt);
  WriteText(dir / "cuts.txt", "0.1\t0.2\tone\n0.3\t0.35\n");
  Run({"s", "clip", "/cuts:cuts.txt", "/async"});
  ExpectKept(dir / "clip-001-one.wav", fmt, Frames(rate / 10, rate / 10));
  ExpectKept(dir / "clip-002.wav", fmt, Frames(rate * 3 / 10, rate / 20));

  // Other readers take the targets as the source says they are.
  if (Have(dir, "ffprobe")) {
    const std::string probe = "ffprobe -v error -show_entries stream=channel_layout,channels -of compact=nk=1 ";
    const std::string line = "stream|" + std::to_string(fields.channels) + "|" + std::string(GetParam().layout) + "\n";
    EXPECT_EQ(dir.Shell(probe + "s.wav; " + probe + "t.wav; " + probe + "j.wav").out, line + line + line);
  }
  // sox reads no file whose valid bits are fewer than its container's.
  const bool padded = fields.validBits != 0 && fields.validBits < fields.bits;
  if (Have(dir, "sox") && !padded) {
    const RunResult sox = dir.Shell("sox --i -c t.wav; sox --i -b t.wav; sox --i -s t.wav");
    EXPECT_EQ(sox.out, std::to_string(fields.channels) + "\n" + std::to_string(fields.bits) + "\n" +
                           std::to_string(rate / 5 + 300) + "\n");
  }
  if (Have(dir, "python3")) {
    WriteText(dir / "read.py", kPythonReader);
    const RunResult py = dir.Shell("python3 read.py t.wav && python3 read.py clip-002.wav");
    EXPECT_EQ(py.out, PythonLine(fields, rate / 5 + 300) + PythonLine(fields, rate / 20)) << py.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    E2E, KeptFormats,
    ::testing::Values(
        SourceCase{"FfmpegFiveOne", "ffmpeg",
                   "ffmpeg -v error -f lavfi -i 'aevalsrc=" + kSix + ":s=48000:d=0.5:c=5.1' -c:a pcm_s24le s.wav",
                   "5.1"},
        SourceCase{"FfmpegFiveOneSide", "ffmpeg",
                   "ffmpeg -v error -f lavfi -i 'aevalsrc=" + kSix + ":s=48000:d=0.5:c=5.1(side)' -c:a pcm_s16le s.wav",
                   "5.1(side)"},
        SourceCase{"FfmpegQuadFloat", "ffmpeg",
                   "ffmpeg -v error -f lavfi -i 'aevalsrc=0.1|0.2*sin(9*t)|-0.3|0.4*sin(99*t):s=44100:d=0.5:c=quad' "
                   "-c:a pcm_f32le s.wav",
                   "quad"},
        SourceCase{"SoxFourChannels24", "sox",
                   "sox -n -r 48000 -b 24 -c 4 s.wav synth 0.5 sine 300 sine 400 sine 500 sine 600", "quad"},
        SourceCase{"SoxStereo24", "sox", "sox -n -r 48000 -b 24 -c 2 s.wav synth 0.5 sine 300 sine 400", "stereo"},
        SourceCase{"SoxFloat", "sox", "sox -n -r 48000 -e float -b 32 -c 2 s.wav synth 0.5 sine 300 sine 400",
                   "unknown"},  // no mask
        SourceCase{"Made20In24", "", "", "stereo"}),
    ::testing::PrintToStringParamName());

// The valid bits below the container: every faded sample is ((v >> 4) * g / 1000)
// << 4, its low bits clear, also where the source's were not; the frames between
// the fades are the source's. The same in a cut list's clips.
TEST(KeptFormatsFades, WorkOnTheValidBits) {
  TempDir dir;
  const Format f{1, 2, 8000, 24};
  constexpr std::size_t kFramesOf = 1000;
  Bytes data(kFramesOf * 6);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  WriteFile(dir / "s.wav", Extensible(f, data, 20, 0x3));
  const auto sample = [](const Bytes& d, std::size_t at) {
    const std::int32_t v = static_cast<std::int32_t>((d[at] << 8) | (d[at + 1] << 16) | (d[at + 2] << 24)) >> 8;
    return v;
  };
  const auto faded = [](std::int32_t v, std::int64_t g) {
    const std::int64_t w = v >> 4;
    return static_cast<std::int32_t>(w * g / 1000 * 16);
  };
  const auto check = [&](const Bytes& target, std::size_t n) {
    ASSERT_EQ(target.size(), data.size());
    for (std::size_t frame = 0; frame < kFramesOf; ++frame) {
      const bool in = frame < n;
      const bool out = frame >= kFramesOf - n;
      for (std::size_t c = 0; c < 2; ++c) {
        const std::size_t at = frame * 6 + c * 3;
        std::int32_t want = sample(data, at);
        if (in) want = faded(want, static_cast<std::int64_t>(1000 * frame / n));
        if (out) want = faded(want, static_cast<std::int64_t>(1000 * (kFramesOf - frame) / n));
        ASSERT_EQ(sample(target, at), want) << "frame " << frame << " channel " << c;
        if (in || out) {
          ASSERT_EQ(target[at] & 0x0F, 0) << "frame " << frame;
        }
      }
    }
  };
  ASSERT_EQ(dir.Run({"s", "t", "/fi:0.05", "/fo:0.05", "/buffer:1001"}).status, 0);  // 400 frames each
  check(Find(ChunksOf(ReadFile(dir / "t.wav")), "data")->body, 400);
  WriteText(dir / "cuts.txt", "0 0.125 all\n");
  ASSERT_EQ(dir.Run({"s", "clip", "/cuts:cuts.txt", "/fi:0.05", "/fo:0.05"}).status, 0);
  check(Find(ChunksOf(ReadFile(dir / "clip-001-all.wav")), "data")->body, 400);
}

// Several sources of one layout: a mask that differs refuses the run naming both
// files, a source without a mask joins any and takes the first's "fmt "; valid
// bits that differ refuse an append to a target.
TEST(KeptFormatsJoins, FollowTheChannelMasksAndValidBits) {
  TempDir dir;
  if (!Have(dir, "ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  for (const char* layout : {"5.1", "5.1(side)"}) {
    const std::string name = std::string(layout) == "5.1" ? "back" : "side";
    ASSERT_EQ(dir.Shell("ffmpeg -v error -f lavfi -i 'aevalsrc=" + kSix + ":s=48000:d=0.2:c=" + layout +
                        "' -c:a pcm_s24le " + name + ".wav")
                  .status,
              0);
  }
  const Format six{1, 6, 48000, 24};
  WriteFile(dir / "plain.wav", Canonical(six, Pattern(600 * 18)));
  RunResult r = dir.Run({"back", "+", "side", "t"});
  EXPECT_EQ(r.out, "file back.wav and file side.wav place their channels differently (0x0000003F, 0x0000060F)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir / "t.wav"));
  r = dir.Run({"back", "+", "plain", "+", "side", "t"});  // plain joins either, not both
  EXPECT_EQ(r.out, "file back.wav and file side.wav place their channels differently (0x0000003F, 0x0000060F)\n");

  r = dir.Run({"plain", "+", "side", "t"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Find(ChunksOf(ReadFile(dir / "t.wav")), "fmt ")->body, FmtBody(six));  // the first's: canonical
  r = dir.Run({"side", "t", "/a"});                                                // the target keeps its own
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Find(ChunksOf(ReadFile(dir / "t.wav")), "fmt ")->body, FmtBody(six));

  WriteFile(dir / "v20.wav", Extensible(six, Pattern(600 * 18), 20, 0x3F));
  const Bytes before = ReadFile(dir / "back.wav");
  r = dir.Run({"v20", "back", "/a"});
  EXPECT_EQ(r.out, "file v20.wav and file back.wav have different valid bits (20, 24)\n");
  EXPECT_EQ(ReadFile(dir / "back.wav"), before);
}

}  // namespace

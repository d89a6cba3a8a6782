// End-to-end with another program's RF64 files: ffmpeg writes them (to a file
// and to a pipe), klipster cuts them as exactly as their RIFF forms. Skipped
// where ffmpeg is not installed (.ci/run installs it).
#include "support/Klipster.h"
#include "support/Rf64Bytes.h"
#include "support/RiffChunks.h"

using namespace ktest;

namespace {

// The shell's own lookup answers by exit status. The name goes into the command unquoted, so it
// must be a plain word.
bool Have(const TempDir& dir, const char* tool) {
  return dir.Shell(std::string("command -v ") + tool + " >/dev/null").status == 0;
}

struct InteropCase {
  const char* name;
  Format format;
  // The ffmpeg encoder has to match the sample type of format; otherwise ffmpeg would convert the
  // samples and the cuts would differ from the source's.
  const char* codec;
};
void PrintTo(const InteropCase& c, std::ostream* os) { *os << c.name; }

class FfmpegRf64 : public ::testing::TestWithParam<InteropCase> {};

TEST_P(FfmpegRf64, IsCutLikeItsRiffForm) {
  TempDir dir;
  if (!Have(dir, "ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const InteropCase& c = GetParam();
  const Bytes data = Pattern(c.format.blockAlign() * std::size_t{c.format.rate}, 5);  // one second
  WriteFile(dir / "in.wav", Canonical(c.format, data));
  const std::string ffmpeg = std::string("ffmpeg -v error -y -i in.wav -c:a ") + c.codec;
  ASSERT_EQ(dir.Shell(ffmpeg + " -rf64 always file.wav").status, 0);
  ASSERT_EQ(dir.Shell(ffmpeg + " -rf64 always -f wav - | cat >pipe.wav").status, 0);
  ASSERT_EQ(dir.Shell(ffmpeg + " -rf64 auto auto.wav").status, 0);
  EXPECT_EQ(Slice(ReadFile(dir / "file.wav"), 0, 4), Bytes({'R', 'F', '6', '4'}));

  const RunResult view = dir.Run({"file", "/v"});
  EXPECT_NE(view.out.find("\ncontainer   RF64\n"), std::string::npos) << view.out;
  // The same samples; each target keeps its own source's "fmt " (ffmpeg writes
  // the extensible form for more than two channels and for float).
  const auto samplesOf = [](const Bytes& cut, const Bytes& source) {
    const std::size_t length = TargetHeaderFor(FmtBodyOf(source), 0).size();
    EXPECT_EQ(Slice(cut, 0, length),
              TargetHeaderFor(FmtBodyOf(source), static_cast<std::uint32_t>(cut.size() - length)));
    return Slice(cut, length, cut.size() - length);
  };
  Bytes expected;
  for (const char* name : {"in", "file", "pipe", "auto"}) {
    SCOPED_TRACE(name);
    const RunResult r = dir.Run({name, std::string("cut-") + name, "/st:0.25", "/ct:0.5", "/fi:0.1"});
    EXPECT_EQ(r.status, 0) << r.out;
    const Bytes samples =
        samplesOf(ReadFile(dir / (std::string("cut-") + name + ".wav")), ReadFile(dir / (std::string(name) + ".wav")));
    if (expected.empty()) expected = samples;
    EXPECT_EQ(samples, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(E2E, FfmpegRf64,
                         ::testing::Values(InteropCase{"Stereo16", Format{1, 2, 8000, 16}, "pcm_s16le"},
                                           InteropCase{"SixChannels24", Format{1, 6, 48000, 24}, "pcm_s24le"},
                                           InteropCase{"Float", Format{3, 2, 8000, 32}, "pcm_f32le"},
                                           InteropCase{"Mono8", Format{1, 1, 8000, 8}, "pcm_u8"}),
                         ::testing::PrintToStringParamName());

}  // namespace

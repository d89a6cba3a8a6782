// End-to-end: a run that is refused after the files were found, for a range or a
// time that its source cannot give, creates, truncates and appends to nothing:
// every file of the folder is byte for byte as before and no file is new.
#include <map>

#include "support/Klipster.h"

using namespace ktest;

namespace {

struct RefusedRun {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};
void PrintTo(const RefusedRun& c, std::ostream* os) { *os << c.name; }

// Every file of the folder with its bytes.
std::map<std::string, Bytes> Snapshot(const TempDir& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

class RefusedRuns : public ::testing::TestWithParam<RefusedRun> {
protected:
  void SetUp() override {
    const Format u8{1, 1, 8000, 8};
    const Format s16{1, 2, 8000, 16};
    WriteFile(dir / "u8.wav", Canonical(u8, Pattern(8000)));  // 8000 frames
    WriteFile(dir / "u8b.wav", Canonical(u8, Pattern(4000, 1)));
    WriteFile(dir / "s16.wav", Canonical(s16, Pattern(32000, 2)));  // 8000 frames
    WriteFile(dir / "s16b.wav", Canonical(s16, Pattern(16000, 3)));
    WriteFile(dir / "keep.wav", Canonical(u8, Pattern(3000, 4)));
    WriteFile(dir / "keep16.wav", Canonical(s16, Pattern(3000, 5)));
    WriteFile(dir / "r1.wav", Canonical(Format{1, 1, 1, 16}, Pattern(200)));
    WriteFile(dir / "c44.wav", Canonical(Format{1, 1, 44100, 16}, Pattern(200)));
  }
  TempDir dir;
};

TEST_P(RefusedRuns, ChangeNoFile) {
  const RefusedRun& c = GetParam();
  const std::map<std::string, Bytes> before = Snapshot(dir);
  const RunResult r = dir.Run(c.args);
  EXPECT_EQ(r.out, c.message + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(E2E, RefusedRuns,
                         ::testing::Values(
                             // The start of the first source, in frames, seconds and bytes, with /o, /a and neither.
                             RefusedRun{"FirstInFramesOverwrite",
                                        {"u8", "keep", "/o", "/ss:8000"},
                                        "start out of range: frame 8000 of file u8.wav, which holds 8000 frames"},
                             RefusedRun{"FirstInSecondsNew",
                                        {"u8", "new", "/st:20"},
                                        "start out of range: frame 160000 of file u8.wav, which holds 8000 frames"},
                             RefusedRun{"FirstInBytesAppend",
                                        {"s16", "keep16", "/a", "/sb:32000"},
                                        "start out of range: frame 8000 of file s16.wav, which holds 8000 frames"},
                             // A later source, outside braces and in them.
                             RefusedRun{"LaterInFramesAppend",
                                        {"u8", "+", "u8b", "keep", "/a", "/ss:4000"},
                                        "start out of range: frame 4000 of file u8b.wav, which holds 4000 frames"},
                             RefusedRun{"LaterInSecondsNew",
                                        {"{", "s16", "}", "{", "s16b", "/st:0.5", "}", "new"},
                                        "start out of range: frame 4000 of file s16b.wav, which holds 4000 frames"},
                             RefusedRun{"LaterInBytesOverwrite",
                                        {"{", "s16", "/cs:10", "}", "{", "s16b", "/sb:16001", "}", "keep16", "/o"},
                                        "start out of range: frame 4001 of file s16b.wav, which holds 4000 frames"},
                             // Times whose frames do not fit, named as typed, at every rate.
                             RefusedRun{"FadeInPast32BitsAt1Hz",
                                        {"r1", "new", "/fi:4294967296"},
                                        "time 4294967296.000 seconds out of range in file new.wav"},
                             RefusedRun{"StartPast32BitsAt44100",
                                        {"c44", "keep", "/o", "/st:3000000000", "/et:0"},
                                        "time 3000000000.000 seconds out of range in file c44.wav"},
                             RefusedRun{"LengthPast32BitsOfALaterSource",
                                        {"c44", "+", "c44", "new", "/ct:99999.5"},
                                        "time 99999.500 seconds out of range in file c44.wav"}),
                         ::testing::PrintToStringParamName());

// Runs that pass the checks behave as before: a count of 0 still makes an empty
// target, and a fade longer than the target is reported after the copy.
TEST(RefusedRunsPassing, EmptyTargetsAndLongFadesAsBefore) {
  TempDir dir;
  WriteFile(dir / "u8.wav", Canonical(Format{1, 1, 8000, 8}, Pattern(8000)));
  RunResult r = dir.Run({"u8", "e", "/ss:100", "/cs:0"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir / "e.wav").size(), 44u);
  r = dir.Run({"u8", "f", "/cs:100", "/fo:1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nused time: "), std::string::npos);
  EXPECT_NE(r.out.find("FadeOut time out of file\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "f.wav").size(), 144u);
}

}  // namespace

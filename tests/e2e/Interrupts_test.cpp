// End-to-end: a run ended from outside (Ctrl-C, SIGTERM, SIGHUP) and a disk that
// fills up; in both the target keeps a header that describes its data.
#include "support/Klipster.h"
#include "support/SmallDisk.h"

using namespace ktest;

namespace {

// The target holds a prefix of the source's data in whole frames, and its header
// describes exactly what it holds.
void ExpectConsistentPrefix(const Bytes& target, const Bytes& sourceData, std::size_t blockAlign) {
  ASSERT_TRUE(HeaderMatchesLength(target)) << "size " << target.size() << ", data size " << Get32(target, 40);
  const std::size_t n = target.size() - 44;
  EXPECT_EQ(n % blockAlign, 0u);
  ASSERT_LE(n, sourceData.size());
  EXPECT_EQ(Slice(target, 44, n), Slice(sourceData, 0, n));
}

struct SignalCase {
  const char* name;
  int number;
};
// A case prints as its name, which also names it.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Interrupt : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Interrupt, EndsWithTheMessageAStatusAndATrueHeader) {
  TempDir dir;
  const Format f;
  const Bytes data = Pattern(4 * 1024 * 1024);
  WriteFile(dir / "s.wav", Canonical(f, data));
  // One-byte buffers make the copy long; the signal goes out once the first
  // progress line is there.
  const std::string command = ShellQuote(KLIPSTER_BIN) +
                              " s.wav t.wav /buffer:1 >run.txt 2>&1 </dev/null & pid=$!; i=0; "
                              "while [ $i -lt 6000 ] && ! grep -q Byte/s run.txt; do sleep 0.01; i=$((i+1)); done; "
                              "kill -" +
                              std::string(GetParam().name) + " $pid; wait $pid; echo $? >status.txt";
  dir.Shell(command);
  const std::string out = ReadText(dir / "run.txt");
  EXPECT_EQ(std::stoi(ReadText(dir / "status.txt")), 128 + GetParam().number) << out;
  EXPECT_NE(out.find("\nprogram terminated\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("used time"), std::string::npos) << out;
  ExpectConsistentPrefix(ReadFile(dir / "t.wav"), data, f.blockAlign());
  EXPECT_EQ(ReadFile(dir / "s.wav").size(), data.size() + 44);
}

INSTANTIATE_TEST_SUITE_P(E2E, Interrupt,
                         ::testing::Values(SignalCase{"INT", 2}, SignalCase{"TERM", 15}, SignalCase{"HUP", 1}),
                         ::testing::PrintToStringParamName());

TEST(SharedFiles, ATargetBeingWrittenCanNeitherBeReadNorWrittenByAnotherRun) {
  TempDir dir;
  const Format f;
  WriteFile(dir / "s.wav", Canonical(f, Pattern(4 * 1024 * 1024)));
  WriteFile(dir / "b.wav", Canonical(f, Pattern(4000)));
  // The first run writes t.wav slowly; the second tries t.wav as a source, then
  // appends to it; then the first run is ended.
  const std::string bin = ShellQuote(KLIPSTER_BIN);
  dir.Shell(bin +
            " s.wav t.wav /buffer:1 >first.txt 2>&1 </dev/null & pid=$!; i=0; "
            "while [ $i -lt 6000 ] && ! grep -q Byte/s first.txt; do sleep 0.01; i=$((i+1)); done; " +
            bin + " t.wav u.wav >read.txt </dev/null; echo $? >>read.txt; " + bin +
            " b.wav t.wav /a >append.txt </dev/null; echo $? >>append.txt; kill -INT $pid; wait $pid");
  EXPECT_EQ(ReadText(dir / "read.txt"), "can not open file t.wav, rc = 32 (locked by another process)\n1\n");
  EXPECT_EQ(ReadText(dir / "append.txt"), "can not open file t.wav, rc = 32 (locked by another process)\n1\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "u.wav"));
  EXPECT_TRUE(HeaderMatchesLength(ReadFile(dir / "t.wav")));
}

TEST(ClosedOutput, ACopyGoesOnWhenStandardOutputIsAClosedPipe) {
  TempDir dir;
  const Format f;
  const Bytes data = Pattern(400000);
  WriteFile(dir / "s.wav", Canonical(f, data));
  // The reader of the pipe is gone before klipster writes its first line.
  dir.Shell("{ sleep 0.2; " + ShellQuote(KLIPSTER_BIN) +
            " s.wav t.wav /buffer:4000 </dev/null; echo $? >status.txt; } | true");
  EXPECT_EQ(ReadText(dir / "status.txt"), "0\n");
  EXPECT_EQ(ReadFile(dir / "t.wav"), Canonical(f, data));
}

// A small tmpfs as the target's file system.
using DiskFull = SmallDisk;

TEST_F(DiskFull, WriteErrorIsReportedAndTheHeaderDescribesWhatWasWritten) {
  const Format f;
  const Bytes data = Pattern(1024 * 1024);
  WriteFile(dir / "s.wav", Canonical(f, data));
  WriteFile(dir / "b.wav", Canonical(f, Pattern(4000)));
  const RunResult r = dir.Run({"s.wav", "+", "b.wav", "small/t.wav", "/buffer:1001", "/fo:0.1"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("\nWriteError 112 (No space left on device), "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Bytes written\nDisk Full\n"), std::string::npos) << r.out;
  // No further source is copied after the failed write.
  EXPECT_EQ(r.out.find("copying file b.wav"), std::string::npos) << r.out;
  const Bytes target = ReadFile(dir / "small" / "t.wav");
  ASSERT_TRUE(HeaderMatchesLength(target));
  EXPECT_EQ((target.size() - 44) % f.blockAlign(), 0u);
  EXPECT_LT(target.size(), data.size());
}

// "Bytes written" is what the target holds, also when it was appended to.
TEST_F(DiskFull, BytesWrittenCountsWhatAnAppendedTargetHolds) {
  const Format f;
  WriteFile(dir / "s.wav", Canonical(f, Pattern(1024 * 1024)));
  WriteFile(dir / "small" / "t.wav", Canonical(f, Pattern(64 * 1024, 1)));
  const RunResult r = dir.Run({"s.wav", "small/t.wav", "/a", "/buffer:4096"});
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string lead = "\nWriteError 112 (No space left on device), ";
  const std::size_t at = r.out.find(lead);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::uint64_t written = std::stoull(r.out.substr(at + lead.size()));
  EXPECT_EQ(written, std::filesystem::file_size(dir / "small" / "t.wav"));
  EXPECT_GT(written, 64u * 1024 + 44);
}

TEST_F(DiskFull, AHeaderThatCannotBeWrittenIsAnError) {
  WriteFile(dir / "s.wav", Canonical(Format{}, Pattern(4000)));
  // Fill the file system to the last block.
  dir.Shell("cat /dev/zero >small/filler");
  const RunResult r = dir.Run({"s.wav", "small/t.wav"});
  EXPECT_EQ(r.out, "WriteError on file small/t.wav, rc = 112 (No space left on device)\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace

// End-to-end: klipster interrupted with "/ExcSignal" on its command line leaves one
// trap report next to the program and then ends as after any interrupt.
#include <filesystem>

#include "lib/Trap/TrapReportReader.h"
#include "platform/exceptions.h"
#include "support/Klipster.h"
#include "support/TrapReports.h"

using namespace ktest;

namespace {

TEST(TrapReportRun, CtrlCWithExcSignalBehindAValueGivesOneReportThenTheInterruptHandling) {
  TempDir dir;
  const Format f;
  const Bytes data = Pattern(4 * 1024 * 1024);
  WriteFile(dir / "s.wav", Canonical(f, data));
  // The program started from the folder, so that its report lands there.
  const fs::path program = dir / "klipster";
  fs::create_symlink(fs::canonical(KLIPSTER_BIN), program);
  // One-byte buffers make the copy long; the word stands directly behind the value.
  dir.Shell(ShellQuote(program.string()) +
            " s.wav t.wav /buffer:1/ExcSignal >run.txt 2>&1 </dev/null & pid=$!; i=0; "
            "while [ $i -lt 6000 ] && ! grep -q Byte/s run.txt; do sleep 0.01; i=$((i+1)); done; "
            "kill -INT $pid; wait $pid; echo $? >status.txt");
  const std::string out = ReadText(dir / "run.txt");
  EXPECT_EQ(ReadText(dir / "status.txt"), "130\n") << out;
  EXPECT_NE(out.find("\nprogram terminated\n"), std::string::npos) << out;
  EXPECT_TRUE(HeaderMatchesLength(ReadFile(dir / "t.wav")));

  STrapReport r;
  ASSERT_TRUE(TheOnlyReport(dir.path(), &r));
  EXPECT_EQ(r.program, program.string());
  EXPECT_EQ(r.arguments, "s.wav t.wav /buffer:1/ExcSignal");
  EXPECT_EQ(r.exceptionNumber, XCPT_SIGNAL);
  EXPECT_EQ(r.parameterCount, 1u);
  EXPECT_EQ(r.parameters[0], XCPT_SIGNAL_INTR);
  ASSERT_FALSE(r.chain.empty());
  EXPECT_EQ(r.chain.back().name, "main");
  EXPECT_EQ(r.thread, 1u);
  EXPECT_NE(TgTrapReportText(r).find("exception     C0010003 signal\n"), std::string::npos);
}

}  // namespace

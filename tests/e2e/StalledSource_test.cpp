// End-to-end: a copy from a pipe whose writer stalls, into a target whose first
// write fails. The one-thread copy stops at the failed write; the asynchronous
// copy must stop just as soon, although its reader thread is blocked in a read
// of the pipe at that moment, and print the same.
#include <chrono>

#include "support/Klipster.h"

using namespace ktest;

namespace {

struct Stalled {
  RunResult run;
  double seconds = 0;
};

// Runs klipster on a FIFO that holds the header, one buffer and a bit more of
// the data it states, and whose writer (the shell, which keeps the FIFO open)
// writes nothing further. The file size limit of one block lets the header
// through and fails the first buffer (EFBIG; SIGXFSZ is ignored). A run that
// hangs is killed after a minute.
Stalled RunOnStalledPipe(const TempDir& dir, const std::string& folder, const std::string& options) {
  const fs::path where = dir / folder;
  fs::create_directory(where);
  const Format f;  // 16-bit stereo
  Bytes stream = Header(f, 44100 * 4);
  const Bytes data = Pattern(4096 + 1000);
  stream.insert(stream.end(), data.begin(), data.end());
  WriteFile(where / "stream.bin", stream);
  const std::string command = "cd " + ShellQuote(folder) +
                              " && mkfifo in.wav && exec 3<>in.wav && cat stream.bin >&3 && "
                              "( trap '' XFSZ; ulimit -f 1; timeout -s KILL 60 " +
                              ShellQuote(KLIPSTER_BIN) + " in.wav out.wav /BUFFER:4096" + options +
                              " </dev/null; echo $? >status.txt ) | cat";
  const auto start = std::chrono::steady_clock::now();
  Stalled result;
  result.run = dir.Shell(command);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.run.status = std::stoi(ReadText(where / "status.txt"));
  return result;
}

}  // namespace

TEST(StalledSource, AsynchronousCopyEndsLikeTheOneThreadCopyWhenTheTargetFails) {
  TempDir dir;
  const Stalled sync = RunOnStalledPipe(dir, "sync", "");
  const Stalled async = RunOnStalledPipe(dir, "async", " /ASYNC");

  EXPECT_EQ(sync.run.status, 1) << sync.run.out << sync.run.err;
  EXPECT_NE(sync.run.out.find("WriteError"), std::string::npos) << sync.run.out;
  EXPECT_EQ(async.run.status, sync.run.status) << async.run.out << async.run.err;
  EXPECT_EQ(MaskRunFigures(async.run.out), MaskRunFigures(sync.run.out));
  EXPECT_EQ(async.run.err, sync.run.err);
  // The writer never writes again while klipster runs: without the reader being
  // ended in its read, the run would last until it is killed after a minute.
  EXPECT_LT(async.seconds, 20.0);
  EXPECT_EQ(ReadFile(dir / "async" / "out.wav"), ReadFile(dir / "sync" / "out.wav"));
}

// End-to-end: what a run leaves when it ends without its interrupt handling
// (SIGKILL) at any moment, and when an interrupt arrives in its first moments.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Klipster.h"

using namespace ktest;

namespace {

struct KillCase {
  const char* label;
  const char* options;
  long outputBytes;  // klipster is killed once its output has grown past this
};

// The header of a killed run states whole frames, no more than the file holds,
// and those bytes are the source's.
TEST(KilledRun, TheHeaderCoversWhatWasWritten) {
  const Format f{1, 3, 44100, 16};
  const Bytes data = Pattern(1000003 * 6, 8);
  TempDir dir;
  WriteFile(dir / "s.wav", Canonical(f, data));
  WriteFile(dir / "old.wav", Canonical(f, Pattern(777 * 6, 9)));
  const KillCase cases[] = {
      {"first buffer", "/buffer:61", 300},
      {"later", "/buffer:61", 40000},
      {"much later", "/buffer:61", 400000},
      {"reader thread", "/buffer:61 /ASYNC", 40000},
      {"reader thread, odd buffer", "/buffer:1001 /ASYNC", 4000},
      {"appended", "/buffer:61 /a", 40000},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.label);
    const bool append = std::string(c.options).find("/a") != std::string::npos;
    dir.Shell(append ? "cp old.wav t.wav" : "rm -f t.wav");
    // run.txt exists before klipster starts, so its size can be read at once.
    dir.Shell(": >run.txt; " + ShellQuote(KLIPSTER_BIN) + " s.wav t.wav " + c.options +
              " >run.txt 2>&1 </dev/null & pid=$!; i=0; "
              "while [ $i -lt 6000 ] && [ \"$(stat -c %s run.txt)\" -le " +
              std::to_string(c.outputBytes) +
              " ]; do sleep 0.005; i=$((i+1)); done; kill -KILL $pid; wait $pid; echo $? >status.txt");
    EXPECT_EQ(ReadText(dir / "status.txt"), "137\n") << ReadText(dir / "run.txt").substr(0, 300);
    const Bytes target = ReadFile(dir / "t.wav");
    ASSERT_GE(target.size(), 44u);
    const std::uint32_t stated = Get32(target, 40);
    EXPECT_EQ(Get32(target, 4), stated + 36);
    EXPECT_EQ(stated % 6, 0u);
    EXPECT_LE(stated + 44u, target.size());
    const Bytes expected = append ? [&] {
      Bytes e = Pattern(777 * 6, 9);
      e.insert(e.end(), data.begin(), data.end());
      return e;
    }()
                                  : data;
    ASSERT_GT(stated, append ? 777u * 6 : 0u);
    ASSERT_LE(stated, expected.size());
    EXPECT_EQ(Slice(target, 44, stated), Slice(expected, 0, stated));
  }
}

// Starts klipster on s.wav -> t.wav (and option, when given) in the folder with
// its output discarded, sends signal once t.wav exists (polled without pause)
// and after spin further polls, and returns its exit status (128 + signal when
// a signal ended it), or -1 when the run was over before the signal was sent.
int InterruptAtStart(const TempDir& dir, int spin, int signal = SIGINT, const char* option = nullptr) {
  const std::string target = (dir / "t.wav").string();
  // Under AddressSanitizer the leak check at the process end stops the world
  // with the allocator locked, and a signal handler that lands there hangs in
  // the sanitizer's own code: the check is left out for these runs.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  char* environment[] = {asanOptions.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    execle(KLIPSTER_BIN, KLIPSTER_BIN, "s.wav", "t.wav", option, static_cast<char*>(nullptr), environment);
    _exit(127);
  }
  struct stat info;
  for (long polls = 0; polls < 20000000; ++polls) {
    if (stat(target.c_str(), &info) == 0 && spin-- <= 0) break;
    if (waitpid(pid, nullptr, WNOHANG) != 0) return -1;  // over before the signal
  }
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitStatus(status);
}

// An interrupt that arrives while the run starts finds either no target yet or a
// target with a true header, never a file without its header.
TEST(EarlyInterrupt, NeverLeavesATargetWithoutItsHeader) {
  TempDir dir;
  WriteFile(dir / "s.wav", Canonical(Format{}, Pattern(4000)));
  for (int run = 0; run < 400; ++run) {
    SCOPED_TRACE(run);
    std::filesystem::remove(dir / "t.wav");
    // Mostly at once, sometimes a little later, so every moment after the
    // target's creation is met.
    const int status = InterruptAtStart(dir, run % 4 == 3 ? run % 50 : 0);
    EXPECT_TRUE(status == -1 || status == 0 || status == 130) << status;
    if (!std::filesystem::exists(dir / "t.wav")) continue;
    const Bytes target = ReadFile(dir / "t.wav");
    // A target that got no data keeps the RIFF size of its creation.
    ASSERT_GE(target.size(), 44u) << "status " << status;
    EXPECT_EQ(Get32(target, 40) + 44u, target.size()) << "status " << status;
  }
}

// A new target appears only with its header (made unnamed, then linked): a kill
// at the moment it appears never finds it empty.
TEST(EarlyKill, ANewTargetAppearsWithItsHeader) {
  TempDir dir;
  WriteFile(dir / "s.wav", Canonical(Format{}, Pattern(4000)));
  for (int run = 0; run < 300; ++run) {
    SCOPED_TRACE(run);
    std::filesystem::remove(dir / "t.wav");
    const int status = InterruptAtStart(dir, run % 3 == 2 ? run % 20 : 0, SIGKILL);
    EXPECT_TRUE(status == -1 || status == 0 || status == 137) << status;
    if (!std::filesystem::exists(dir / "t.wav")) continue;
    const Bytes target = ReadFile(dir / "t.wav");
    ASSERT_GE(target.size(), 44u) << "status " << status;
    EXPECT_EQ(Slice(target, 0, 4), Slice(Header(Format{}, 0), 0, 4));
    EXPECT_LE(Get32(target, 40) + 44u, target.size());
  }
}

// An overwritten target gets its new header over its start before it is cut to
// it: killed at any moment, it begins with a header that its length covers.
TEST(EarlyKill, AnOverwrittenTargetIsNeverWithoutAHeader) {
  TempDir dir;
  const Format f;
  WriteFile(dir / "s.wav", Canonical(f, Pattern(40000)));
  const Bytes old = Canonical(Format{1, 1, 8000, 8}, Pattern(3000000, 7));
  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE(run);
    WriteFile(dir / "t.wav", old);
    const int status = InterruptAtStart(dir, run % 40, SIGKILL, "/o");
    EXPECT_TRUE(status == -1 || status == 0 || status == 137) << status;
    const Bytes target = ReadFile(dir / "t.wav");
    ASSERT_GE(target.size(), 44u) << "status " << status;
    const Bytes head = Slice(target, 0, 44);
    if (head == Slice(old, 0, 44)) continue;  // killed before its header was written
    EXPECT_EQ(Slice(head, 8, 32), Slice(Header(f, 0), 8, 32));
    EXPECT_LE(Get32(target, 40) + 44u, target.size());
  }
}

}  // namespace

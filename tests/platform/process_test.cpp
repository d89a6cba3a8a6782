/*
 * These tests check what the platform layer reports about the running process: the joined argument
 * text, the process ids, the stack bounds and the thread numbers. Expected values are either
 * written out or taken from the system itself, through getpid, getppid and /proc/self/maps. The
 * joining tests hand over their own arguments, while the others read the blocks that
 * DosGetInfoBlocks points to. The command line is state of the whole process, so its test looks at
 * the real program name first and only then sets lines of its own.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/thread.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Asks twice: with no buffer for the length without the terminator, then with exactly one byte
// more. The '?' filling makes a terminator that was not written show up.
std::string Join(std::vector<const char*> args) {
  args.insert(args.begin(), "prog");
  ULONG needed = PlatformJoinArguments(static_cast<int>(args.size()), args.data(), nullptr, 0);
  std::string out(needed + 1, '?');
  EXPECT_EQ(PlatformJoinArguments(static_cast<int>(args.size()), args.data(), out.data(), needed + 1), needed);
  EXPECT_EQ(out[needed], '\0');
  out.resize(needed);
  return out;
}

TEST(JoinArguments, QuotesBlanksEmptyArgumentsAndAbsolutePaths) {
  struct Case {
    std::vector<const char*> args;
    const char* joined;
  };
  // No arguments give an empty text, so "prog" itself is left out. "/a.wav" is quoted but
  // "/ss:0.5" and "/fo:/x" are not: neither a leading slash, a dot nor a second slash decides
  // alone.
  const Case cases[] = {
      {{}, ""},
      {{"in", "out", "/ss:1000"}, "in out /ss:1000"},
      {{"my file"}, "\"my file\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"a", ""}, "a \"\""},
      {{"/home/u/a.wav"}, "\"/home/u/a.wav\""},
      {{"/a.wav"}, "\"/a.wav\""},
      {{"/ss:0.5"}, "/ss:0.5"},
      {{"/fo:/x"}, "/fo:/x"},
      {{"/o", "/ASYNC"}, "/o /ASYNC"},
      {{"{", "/data/a.wav", "/ss:10", "}"}, "{ \"/data/a.wav\" /ss:10 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(Join(c.args), c.joined);
}

TEST(JoinArguments, CutsToTheBufferAndStillReportsTheWholeLength) {
  const char* argv[] = {"prog", "abcdef", "gh"};
  char out[5];
  // "abcdef gh" has 6 + 1 + 2 = 9 characters; five bytes hold four of them and the terminator.
  EXPECT_EQ(PlatformJoinArguments(3, argv, out, sizeof out), 9u);
  EXPECT_STREQ(out, "abcd");
}

TEST(CommandLine, HoldsProgramNameAndArgumentTextAndFindsQuotes) {
  PIB* pib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(nullptr, &pib), NO_ERROR);
  ASSERT_NE(pib->pib_pchcmd, nullptr);
  EXPECT_NE(std::string(pib->pib_pchcmd).find("test_platform"), std::string::npos);
  EXPECT_GT(pib->pib_ulpid, 0u);

  static const char* const withQuote[] = {"/bin/klipster", "in", "say\"hi", "/home/x/y.wav", "b\"c"};
  PlatformSetCommandLine(5, withQuote);
  ASSERT_EQ(DosGetInfoBlocks(nullptr, &pib), NO_ERROR);
  const char* cmd = pib->pib_pchcmd;
  EXPECT_STREQ(cmd, "/bin/klipster");
  const char* args = cmd + std::strlen(cmd) + 1;
  EXPECT_STREQ(args, "in say\"hi \"/home/x/y.wav\" b\"c");
  // A second null byte ends the whole block, after the one that ends the argument text.
  EXPECT_EQ(args[std::strlen(args) + 1], '\0');
  // Two arguments contain a quote; the first is the one returned.
  EXPECT_STREQ(PlatformArgumentWithQuote(), "say\"hi");

  static const char* const plain[] = {"/bin/klipster", "in"};
  PlatformSetCommandLine(2, plain);
  EXPECT_EQ(PlatformArgumentWithQuote(), nullptr);
}

// The first thread's stack is its mapping as it is at the call: it grows, and
// the bounds grow with it. A library thread's are those of the stack it was given.
// The process ids are the current ones: asked once, the process id is asked again
// in a child of fork, and the parent's id is the forking process's.
TEST(ProcessIds, AreTheProcessesOwnAlsoInAChildOfFork) {
  PIB* pib = nullptr;
  // Asked before the fork, so that an id remembered here and merely inherited would show as wrong
  // in the child.
  DosGetInfoBlocks(nullptr, &pib);
  EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(getpid()));
  EXPECT_EQ(pib->pib_ulppid, static_cast<ULONG>(getppid()));
  const pid_t parent = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PIB* own = nullptr;
    DosGetInfoBlocks(nullptr, &own);
    // The verdict travels as the exit status, because a failed expectation in the child would be
    // recorded only in its own copy of the test. _exit also keeps the child from running the
    // remaining tests or flushing inherited buffers.
    _exit(own->pib_ulpid == static_cast<ULONG>(getpid()) && own->pib_ulppid == static_cast<ULONG>(parent) ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(StackBounds, FirstThreadHasItsStackMappingLibraryThreadsTheStackTheyWereGiven) {
  // Finds the line of the maps file whose range, end excluded, holds the address; {0, 0} when none
  // does. For "1000-3000 rw-p" the conversions stop at the first character that is not a hex digit
  // and give 0x1000 and 0x3000.
  auto mappingOf = [](const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(maps, line)) {
      const std::uintptr_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
      const std::uintptr_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
      if (a >= start && a < end) return std::pair{start, end};
    }
    return std::pair<std::uintptr_t, std::uintptr_t>{0, 0};
  };
  TIB* tib = nullptr;
  DosGetInfoBlocks(&tib, nullptr);
  const auto before = mappingOf(__builtin_frame_address(0));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tib->tib_pstack), before.first);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tib->tib_pstacklimit), before.second);
  // Half a megabyte deeper the mapping has grown, and so have the bounds.
  [&] {
    // The stack grows downwards, so element 0 is the deepest byte; the volatile write really
    // touches it and makes the kernel extend the mapping before the bounds are asked again.
    volatile char deep[512 * 1024];
    deep[0] = 1;
    DosGetInfoBlocks(&tib, nullptr);
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(tib->tib_pstack), reinterpret_cast<std::uintptr_t>(&deep[0]));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tib->tib_pstack), mappingOf(const_cast<char*>(&deep[0])).first);
  }();

  TID tid = 0;
  // Static, because the thread function is a lambda turned into a plain function pointer and
  // cannot capture locals.
  static std::atomic<std::uintptr_t> low{0}, end{0}, local{0};
  ASSERT_EQ(DosCreateThread(
                &tid,
                [](std::uintptr_t) {
                  TIB* own = nullptr;
                  DosGetInfoBlocks(&own, nullptr);
                  int here = 0;
                  local = reinterpret_cast<std::uintptr_t>(&here);
                  low = reinterpret_cast<std::uintptr_t>(own->tib_pstack);
                  end = reinterpret_cast<std::uintptr_t>(own->tib_pstacklimit);
                },
                0, 0, 16384),
            NO_ERROR);
  // The values are read only after the thread has ended and stored all three.
  DosWaitThread(&tid, DCWW_WAIT);
  EXPECT_LE(low.load(), local.load());
  EXPECT_GT(end.load(), local.load());
  // At least the size asked for (the C library may hand out a larger cached stack).
  EXPECT_GE(end - low, PlatformThreadStackSize(16384) - 16 * 4096);
}

TEST(ThreadNumbers, FirstThreadIsOneOthersAreDistinctBelow4096AndFreedAgain) {
  TIB* tib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, nullptr), NO_ERROR);
  EXPECT_EQ(tib->tib_ordinal, 1u);
  EXPECT_EQ(PlatformThreadNumber(), 1u);
  int local = 0;
  EXPECT_LE(tib->tib_pstack, static_cast<void*>(&local));
  EXPECT_GT(tib->tib_pstacklimit, static_cast<void*>(&local));
  EXPECT_GE(tib->tib_priority >> 8, 1u);  // a priority class
  EXPECT_LE(tib->tib_priority >> 8, 4u);

  constexpr int kThreads = 8;
  std::vector<ULONG> numbers(kThreads);
  std::atomic<int> arrived{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Even threads attach explicitly, odd ones just ask for their number; both ways must give a
      // valid one. Each thread writes only its own element, so no lock is needed.
      numbers[i] = (i % 2 == 0) ? PlatformAttachThread() : PlatformThreadNumber();
      TIB* own = nullptr;
      DosGetInfoBlocks(&own, nullptr);
      EXPECT_EQ(own->tib_ordinal, numbers[i]);
      // Counted once the number is taken. A thread that left before the others arrived could give
      // its number back for reuse, and the numbers would no longer have to be distinct.
      ++arrived;
      while (arrived.load() < kThreads) std::this_thread::yield();  // all live at once
      if (i % 2 == 0) PlatformDetachThread();
    });
  }
  for (auto& t : threads) t.join();
  std::set<ULONG> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  for (ULONG n : numbers) {
    // 1 belongs to the first thread.
    EXPECT_GE(n, 2u);
    EXPECT_LT(n, 4096u);
  }

  // Numbers come back: far more threads than numbers over time, none runs out.
  for (int round = 0; round < 5000; ++round) {
    ULONG n = 0;
    // Even rounds attach but never detach, so the end of the thread itself must free the number.
    // With 2 to 4095 to hand out, 5000 rounds would otherwise run dry.
    std::thread([&] { n = (round % 2 == 0) ? PlatformAttachThread() : PlatformThreadNumber(); }).join();
    ASSERT_NE(n, 0u) << "round " << round;
  }
}

}  // namespace

#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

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
  EXPECT_EQ(args[std::strlen(args) + 1], '\0');
  EXPECT_STREQ(PlatformArgumentWithQuote(), "say\"hi");

  static const char* const plain[] = {"/bin/klipster", "in"};
  PlatformSetCommandLine(2, plain);
  EXPECT_EQ(PlatformArgumentWithQuote(), nullptr);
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
      numbers[i] = (i % 2 == 0) ? PlatformAttachThread() : PlatformThreadNumber();
      TIB* own = nullptr;
      DosGetInfoBlocks(&own, nullptr);
      EXPECT_EQ(own->tib_ordinal, numbers[i]);
      ++arrived;
      while (arrived.load() < kThreads) std::this_thread::yield();  // all live at once
      if (i % 2 == 0) PlatformDetachThread();
    });
  }
  for (auto& t : threads) t.join();
  std::set<ULONG> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  for (ULONG n : numbers) {
    EXPECT_GE(n, 2u);
    EXPECT_LT(n, 4096u);
  }

  // Numbers come back: far more threads than numbers over time, none runs out.
  for (int round = 0; round < 5000; ++round) {
    ULONG n = 0;
    std::thread([&] { n = (round % 2 == 0) ? PlatformAttachThread() : PlatformThreadNumber(); }).join();
    ASSERT_NE(n, 0u) << "round " << round;
  }
}

}  // namespace

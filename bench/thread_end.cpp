// Ending many library threads from outside: the wall time TgKillThread takes to
// end N threads one after another, for N threads that all wait on one event and
// for N threads that sleep. The two kinds are timed in interleaved rounds (each
// round times both, starting with the other kind than the round before), so that
// drifts of the machine hit both alike; the median over the rounds is printed.
//
//   thread_end [threads] [rounds]      (defaults: 2000, 5)
//
// Exit status 0 when every thread was started and ended, 1 otherwise.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/Thread/TgThread.h"
#include "platform/event.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {

enum class Kind { kEventWait, kSleep };

struct Shared {
  HEV never = 0;  // posted by nobody: the event the threads wait on
  std::atomic<unsigned> started{0};
};

void WaitOnTheEvent(std::uintptr_t address) {
  Shared& shared = *reinterpret_cast<Shared*>(address);
  shared.started.fetch_add(1);
  DosWaitEventSem(shared.never, SEM_INDEFINITE_WAIT);
}

void SleepLong(std::uintptr_t address) {
  Shared& shared = *reinterpret_cast<Shared*>(address);
  shared.started.fetch_add(1);
  DosSleep(3600000);
}

// Starts the threads, lets them reach their wait, and returns the seconds that
// ending all of them took; negative when one could not be started or ended.
double EndAll(Kind kind, unsigned count) {
  Shared shared;
  if (DosCreateEventSem(nullptr, &shared.never, 0, false) != NO_ERROR) return -1;
  std::vector<ULONG> variables(count, 0);
  std::vector<ULONG> threads;
  threads.reserve(count);
  const TgThreadFunction<1> function = kind == Kind::kEventWait ? WaitOnTheEvent : SleepLong;
  for (unsigned i = 0; i < count; ++i) {
    const ULONG thread = TgCreateThread(&variables[i], function, 0, reinterpret_cast<std::uintptr_t>(&shared));
    if (thread == 0) break;
    threads.push_back(thread);
  }
  while (shared.started.load() != threads.size()) DosSleep(1);
  DosSleep(200);  // from their start to their wait

  bool allEnded = threads.size() == count;
  const auto begin = std::chrono::steady_clock::now();
  for (const ULONG thread : threads) allEnded = TgKillThread(thread, -1) == NO_ERROR && allEnded;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;

  for (const ULONG variable : variables) allEnded = TgReadThreadVariable(variable) == 0 && allEnded;
  allEnded = DosCloseEventSem(shared.never) == NO_ERROR && allEnded;
  return allEnded ? took.count() : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned count = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2000;
  const unsigned rounds = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 5;
  if (count == 0 || count >= PLATFORM_MAX_THREADS - 1 || rounds == 0) {
    std::fprintf(stderr, "usage: thread_end [threads, 1 to %lu] [rounds]\n",
                 static_cast<unsigned long>(PLATFORM_MAX_THREADS - 2));
    return 2;
  }
  std::vector<double> eventTimes;
  std::vector<double> sleepTimes;
  for (unsigned round = 0; round < rounds; ++round) {
    for (int step = 0; step < 2; ++step) {
      const Kind kind = (round + step) % 2 == 0 ? Kind::kEventWait : Kind::kSleep;
      const double seconds = EndAll(kind, count);
      if (seconds < 0) {
        std::fprintf(stderr, "thread_end: not every thread was started and ended\n");
        return 1;
      }
      (kind == Kind::kEventWait ? eventTimes : sleepTimes).push_back(seconds);
    }
  }
  std::printf("thread_end: %u threads ended one after another, median of %u rounds\n", count, rounds);
  std::printf("  waiting on one event  %8.3f s\n", Median(eventTimes));
  std::printf("  sleeping              %8.3f s\n", Median(sleepTimes));
  return 0;
}

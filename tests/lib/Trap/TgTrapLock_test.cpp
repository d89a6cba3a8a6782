#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "lib/Trap/CTrapFrame.h"
#include "lib/Trap/TgTrapLock.h"
#include "platform/exceptions.h"

namespace {

std::atomic<unsigned> programHandlerCalls{0};
void CountProgramHandler(int) { programHandlerCalls.fetch_add(1); }

// A Ctrl-C reaches the trap handler, which asks for the trap lock, on the first
// thread. When that thread is itself taking or giving up the lock (the trap
// handler's own work outside a signal handler, as for the allocator's exception),
// the signal must not land inside the lock's bookkeeping, or the handler waits
// for ever on what its own thread holds. The first thread here takes and gives
// up the lock without pause while another thread sends it SIGINT as fast as it
// can; every signal passes the record and reaches the program's handler.
TEST(TrapLock, ASignalOnTheThreadThatTakesTheLockDoesNotWaitForIt) {
  PlatformInstallDispatcher();
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, CountProgramHandler);
  CTrapFrame record("TrapLockTest");
  programHandlerCalls.store(0);

  const pthread_t first = pthread_self();
  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done.load()) {
      pthread_kill(first, SIGINT);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  unsigned long rounds = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(TgRequestTrapLock(10000), NO_ERROR);
      TgReleaseTrapLock();
    }
    rounds += 1000;
  }
  done.store(true);
  sender.join();
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, nullptr);
  EXPECT_GT(rounds, 0u);
  EXPECT_GT(programHandlerCalls.load(), 0u);
}

}  // namespace

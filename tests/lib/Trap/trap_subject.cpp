// trap_subject: faults on purpose under registered functions, so that the tests
// can read the trap report it leaves. The tests start it with argv[0] set to a
// path in a fresh temporary folder (the report goes to the program's folder).
//
//   trap_subject fault [words]      null write three registered functions deep
//   trap_subject twice              the same under a recovery guard, then once more
//                                   in a later second on the same thread
//   trap_subject slowchain [until]  the null write, while a record between the
//                                   functions holds the fault until the next second
//                                   (or until the time, in seconds since 1970)
//   trap_subject raise              the allocator's out-of-memory exception
//   trap_subject bigalloc           the same in debug mode, for a big block of
//                                   0xFFFFFFFF bytes
//   trap_subject thread             the null write on a library thread
//
// Before the fault, a marker made from the process id (so it is nowhere in the
// program's image) is put on the stack of the outermost function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "lib/Malloc/TgMalloc.h"
#include "lib/Malloc/TgMemDebug.h"
#include "lib/Trap/CRecoveryGuard.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/exceptions.h"
#include "platform/info.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {

// 34 characters: stored whole, written with n = 35.
constexpr const char* kLongName = "TrapSubject::AFunctionNamed34Chars";
static_assert(std::string_view(kLongName).size() == 34);

__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteNull() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

void RaiseOutOfMemory() {
  PlatformSetAllocationFailureHook([](std::size_t) { return true; });
  TgMalloc(nullptr, 1000);
}

void (*fault)() = &WriteNull;

__attribute__((noinline)) void Innermost() {
  CTrapFrame tf("Innermost");
  fault();
}

__attribute__((noinline)) void Middle() {
  CTrapFrame tf(kLongName);
  Innermost();
}

// The marker: 16 letters from the process id, the test computes the same.
void PutMarker(volatile char (&marker)[16]) {
  ULONG seed = 0;
  PIB* pib = nullptr;
  DosGetInfoBlocks(nullptr, &pib);
  seed = pib->pib_ulpid;
  for (int i = 0; i < 16; ++i) marker[i] = static_cast<char>('A' + (seed + 7u * static_cast<ULONG>(i)) % 26);
}

__attribute__((noinline)) void Outer() {
  volatile char marker[16];
  PutMarker(marker);
  CTrapFrame tf("Outer", 1, 2, reinterpret_cast<std::uintptr_t>(&marker[0]), 0x12345678);
  Middle();
  (void)marker[0];
}

// Waits until the time reads a later second than it did at the call.
void WaitForTheNextSecond() {
  DATETIME start{};
  DosGetDateTime(&start);
  for (int i = 0; i < 100; ++i) {
    DATETIME now{};
    DosGetDateTime(&now);
    if (now.seconds != start.seconds) return;
    PlatformSleepMs(50);
  }
}

std::time_t holdUntil = 0;

LONG HoldUntilTheNextSecond(EXCEPTIONREPORTRECORD*, std::uintptr_t, std::uintptr_t) {
  if (holdUntil == 0) WaitForTheNextSecond();
  for (int i = 0; i < 400 && std::time(nullptr) < holdUntil; ++i) PlatformSleepMs(50);
  return 1;  // pass the fault on
}

__attribute__((noinline)) void HeldOuter() {
  CTrapFrame tf("Outer");
  CTrapFrame hold(&HoldUntilTheNextSecond, 0, 0);
  Middle();
}

void ThreadBody(std::uintptr_t) {
  CTrapFrame tf("ThreadBody");
  Outer();
}

}  // namespace

int main(int argc, char** argv) {
  PlatformInstallDispatcher();
  CTrapFrame tf("main");
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "fault") == 0) {
    Outer();
  } else if (std::strcmp(mode, "twice") == 0) {
    {
      CRecoveryGuard guard;
      if (TG_RECOVERY_POINT(guard) == 0) Outer();
    }
    WaitForTheNextSecond();
    Outer();
  } else if (std::strcmp(mode, "slowchain") == 0) {
    if (argc > 2) holdUntil = static_cast<std::time_t>(std::atoll(argv[2]));
    HeldOuter();
  } else if (std::strcmp(mode, "raise") == 0) {
    fault = &RaiseOutOfMemory;
    Outer();
  } else if (std::strcmp(mode, "bigalloc") == 0) {
    TgSetMemDebug(1);
    TgBigMalloc(nullptr, 0xFFFFFFFF);
  } else if (std::strcmp(mode, "thread") == 0) {
    TID tid = 0;
    if (DosCreateThread(&tid, &ThreadBody, 0, 0, 16384) != NO_ERROR) return 2;
    DosWaitThread(&tid, DCWW_WAIT);
  }
  return 2;  // every mode ends by its fault
}

// Thread numbers and alternate signal stacks.
//
// Numbers live in a table of flags below PLATFORM_MAX_THREADS taken with compare-and-swap, so a
// thread can get its number anywhere, a signal handler included. A thread's number
// and its alternate stack are freed when it detaches or, at the latest, by a
// thread-specific-data destructor when it exits.
#include "platform/ordinals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/asynchronous_signals.h"
#include "platform/exceptions.h"
#include "platform/maps.h"

namespace {

constinit std::atomic<unsigned char> numberTaken[PLATFORM_MAX_THREADS]{};
std::atomic<ULONG> nextHint{2};

#if defined(KLIPSTER_SANITIZED)
constexpr std::size_t kAltStackSize = 256 * 1024;
#else
constexpr std::size_t kAltStackSize = 64 * 1024;
#endif

struct ThreadState {
  TIB tib;
  bool stackKnown;
  void* altStack;    // our own mmap'ed alternate stack, or null
  stack_t replaced;  // the alternate stack ours replaced (ss_flags SS_DISABLE: none)
};
thread_local ThreadState self{};

pthread_key_t exitKey;

alignas(64) unsigned char firstThreadAltStack[kAltStackSize];
std::atomic<bool> firstAltStackTaken{false};

void ReleaseArea(void* area) {
  if (area == firstThreadAltStack) {
    firstAltStackTaken.store(false);
  } else {
    munmap(area, kAltStackSize);
  }
}

void ReleaseNumber(ULONG number) {
  if (number >= 2 && number < PLATFORM_MAX_THREADS) numberTaken[number].store(0, std::memory_order_release);
}

// Gives back our alternate stack and puts back the one it replaced (a
// sanitizer's, which the sanitizer frees itself). When ours is no longer the
// thread's, whoever replaced it has taken it over, freed it included.
void FreeAlternateStack() {
  if (self.altStack == nullptr) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == self.altStack) {
    stack_t previous = self.replaced;
    if ((previous.ss_flags & SS_DISABLE) != 0) {
      previous = stack_t{};
      previous.ss_flags = SS_DISABLE;
    }
    sigaltstack(&previous, nullptr);
    ReleaseArea(self.altStack);
  }
  self.altStack = nullptr;
}

void OnThreadExit(void* value) {
  (void)value;
  FreeAlternateStack();
  ReleaseNumber(self.tib.tib_ordinal);
  self.tib.tib_ordinal = 0;
}

// Once per process; a function-local static, whose guard costs no system call
// (pthread_once wakes waiters with one, waiting or not).
void CreateExitKey() {
  static const bool created = (pthread_key_create(&exitKey, OnThreadExit), true);
  (void)created;
}

ULONG TakeNumber() {
  ULONG start = nextHint.load(std::memory_order_relaxed);
  for (ULONG i = 0; i < PLATFORM_MAX_THREADS - 2; ++i) {
    ULONG n = 2 + (start - 2 + i) % (PLATFORM_MAX_THREADS - 2);
    unsigned char expected = 0;
    if (numberTaken[n].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      nextHint.store(n + 1 < PLATFORM_MAX_THREADS ? n + 1 : 2, std::memory_order_relaxed);
      return n;
    }
  }
  return 0;
}

void AssignNumber() {
  if (self.tib.tib_ordinal != 0) return;
  CreateExitKey();
  // The process's first thread is number 1, also when it asks before the
  // start-up code has run.
  if (gettid() == getpid()) {
    PlatformClaimFirstThread();
    return;
  }
  self.tib.tib_ordinal = TakeNumber();
  self.tib.tib_priority = 0x0200;  // regular class, delta 0
  // Make the exit destructor run for this thread. The key exists from start-up;
  // setting a low key is a plain store in glibc.
  pthread_setspecific(exitKey, reinterpret_cast<void*>(static_cast<std::uintptr_t>(self.tib.tib_ordinal)));
}

// An address on the first thread's stack, noted when it gets its number.
std::atomic<std::uintptr_t> firstStackAnchor{0};

// The first thread's stack is the mapping that holds the anchor: its start and end
// as they are now (it grows), from the maps read with raw system calls, so this
// also works inside a signal handler.
void LookUpFirstStack() {
  const std::uintptr_t anchor = firstStackAnchor.load(std::memory_order_relaxed);
  WalkMaps([&](const MapLine& line) {
    if (anchor >= line.end) return true;
    if (anchor >= line.start) {
      self.tib.tib_pstack = reinterpret_cast<void*>(line.start);
      self.tib.tib_pstacklimit = reinterpret_cast<void*>(line.end);
    }
    return false;
  });
}

// Other threads: the bounds of the stack they were given, asked once, outside a
// signal handler (pthread_getattr_np is not async-signal-safe).
void LookUpStack() {
  if (self.tib.tib_ordinal == 1 && firstStackAnchor.load(std::memory_order_relaxed) != 0) {
    LookUpFirstStack();
    return;
  }
  if (self.stackKnown || PlatformInDispatcher()) return;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
      self.tib.tib_pstack = low;
      self.tib.tib_pstacklimit = static_cast<char*>(low) + size;
    }
    pthread_attr_destroy(&attributes);
  }
  self.stackKnown = true;
}

// The thread's nice value as a priority word: class in bits 8..15, delta in bits
// 0..7 (19..10 idle time, 9..0 normal, -1..-9 normal raised, -10..-15 and
// -16..-20 the two raised classes).
ULONG PriorityWord() {
  int savedErrno = errno;
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (errno != 0) nice = 0;
  errno = savedErrno;
  ULONG priorityClass = 2;
  int delta = 0;
  if (nice >= 10) {
    priorityClass = 1;
    delta = 19 - nice;
  } else if (nice > -10) {
    delta = nice < 0 ? -nice : 0;
  } else if (nice > -16) {
    priorityClass = 3;
    delta = -10 - nice;
  } else {
    priorityClass = 4;
    delta = -16 - nice;
  }
  return priorityClass << 8 | static_cast<ULONG>(delta);
}

}  // namespace

void PlatformClaimFirstThread() {
  if (!PlatformInDispatcher()) {  // on the thread's own stack, not a signal stack
    std::uintptr_t none = 0;
    firstStackAnchor.compare_exchange_strong(none, reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
  }
  CreateExitKey();
  numberTaken[1].store(1);
  numberTaken[0].store(1);
  self.tib.tib_ordinal = 1;
  self.tib.tib_priority = 0x0200;
}

TIB* PlatformThreadBlock() {
  AssignNumber();
  LookUpStack();
  self.tib.tib_priority = PriorityWord();
  return &self.tib;
}

ULONG PlatformThreadNumber() {
  AssignNumber();
  return self.tib.tib_ordinal;
}

void PlatformEnsureAlternateStack() {
  stack_t current{};
  if (self.altStack != nullptr) {
    if (sigaltstack(nullptr, &current) != 0) return;
    if ((current.ss_flags & SS_DISABLE) == 0 && current.ss_sp == self.altStack) return;  // still ours
  }
  // The first thread's lies in the program's data, which costs no mapping of its
  // own; other threads map theirs.
  void* area = firstThreadAltStack;
  if (self.tib.tib_ordinal != 1 || firstAltStackTaken.exchange(true)) {
    area = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (area == MAP_FAILED) return;
  }
  // Ours is set, and the one it replaced comes back in the same call; when that
  // was large enough (a sanitizer's), it is put back and ours given up.
  stack_t stack{};
  stack.ss_sp = area;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, &current) != 0) {
    ReleaseArea(area);
    return;
  }
  const bool enabled = (current.ss_flags & SS_DISABLE) == 0;
  if (enabled && current.ss_size >= kAltStackSize && current.ss_sp != self.altStack) {
    current.ss_flags = 0;
    if (sigaltstack(&current, nullptr) == 0) {
      ReleaseArea(area);
      return;
    }
  }
  self.replaced = current;
  if (!enabled) self.replaced.ss_flags = SS_DISABLE;
  self.altStack = area;
}

ULONG PlatformAttachThread() {
  CreateExitKey();
  AssignNumber();
  if (self.tib.tib_ordinal == 0) return 0;
  LookUpStack();
  PlatformEnsureAlternateStack();
  if (self.tib.tib_ordinal != 1) {
    const sigset_t asynchronous = AsynchronousSignalSet();
    pthread_sigmask(SIG_BLOCK, &asynchronous, nullptr);
  }
  return self.tib.tib_ordinal;
}

void PlatformDetachThread() {
  FreeAlternateStack();
  if (self.tib.tib_ordinal != 1) {
    ReleaseNumber(self.tib.tib_ordinal);
    self.tib.tib_ordinal = 0;
    pthread_setspecific(exitKey, nullptr);
  }
  self.stackKnown = false;
}

// Process and thread information on Linux.
//
// The command line is captured once, before main runs, by a function in
// .init_array (glibc passes it argc and argv); /proc/self/cmdline, read with raw
// system calls, is the fallback. Thread numbers come from a lock-free table below
// PLATFORM_MAX_THREADS, so that a thread first seen inside a signal handler can still get one.
#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/ordinals.h"

namespace {

// ---- command line -------------------------------------------------------------

constexpr std::size_t kStaticCommandSize = 32768;
char staticCommand[kStaticCommandSize];
// Program name, NUL, argument text, NUL, NUL. Points into staticCommand or into
// an mmap'ed area for very long command lines.
const char* commandLine = nullptr;
const char* argumentWithQuote = nullptr;
PIB processBlock{};

// The process id, asked once: only a child of fork has another one, and the fork
// handler makes the child ask again. The parent's id is asked every time (it
// changes when the parent ends).
std::atomic<pid_t> processId{0};
void ForgetProcessId() { processId.store(0, std::memory_order_relaxed); }

pid_t ProcessId() {
  pid_t id = processId.load(std::memory_order_relaxed);
  if (id == 0) {
    id = getpid();
    processId.store(id, std::memory_order_relaxed);
  }
  return id;
}

bool IsAbsolutePath(const char* arg) {
  if (arg[0] != '/') return false;
  for (const char* p = arg + 1; *p != '\0' && *p != ':'; ++p) {
    if (*p == '/' || *p == '.') return true;
  }
  return false;
}

bool NeedsQuotes(const char* arg) {
  if (arg[0] == '\0') return true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(arg); *p != 0; ++p) {
    if (*p <= 0x20) return true;
  }
  return IsAbsolutePath(arg);
}

// Builds "name NUL args NUL NUL" into storage; returns false when it is too small.
bool BuildCommand(int argc, const char* const* argv, char* storage, std::size_t size, std::size_t* needed) {
  const char* name = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  std::size_t nameLength = std::strlen(name);
  ULONG argsLength = PlatformJoinArguments(argc, argv, nullptr, 0);
  *needed = nameLength + 1 + argsLength + 2;
  if (*needed > size) return false;
  std::memcpy(storage, name, nameLength + 1);
  PlatformJoinArguments(argc, argv, storage + nameLength + 1, argsLength + 1);
  storage[nameLength + 1 + argsLength + 1] = '\0';
  return true;
}

void CaptureCommandLine(int argc, const char* const* argv) {
  std::size_t needed = 0;
  if (BuildCommand(argc, argv, staticCommand, kStaticCommandSize, &needed)) {
    commandLine = staticCommand;
  } else {
    void* area = mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area != MAP_FAILED && BuildCommand(argc, argv, static_cast<char*>(area), needed, &needed)) {
      commandLine = static_cast<const char*>(area);
    } else {
      staticCommand[0] = staticCommand[1] = staticCommand[2] = '\0';
      commandLine = staticCommand;
    }
  }
  argumentWithQuote = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::strchr(argv[i], '"') != nullptr) {
      argumentWithQuote = argv[i];
      break;
    }
  }
}

// Fallback when the start-up capture did not run: /proc/self/cmdline.
constexpr int kMaxFallbackArgs = 1024;
char fallbackRaw[kStaticCommandSize];
const char* fallbackArgv[kMaxFallbackArgs];

void CaptureFromProc() {
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  std::size_t length = 0;
  if (fd >= 0) {
    while (length < sizeof fallbackRaw - 1) {
      ssize_t got = read(fd, fallbackRaw + length, sizeof fallbackRaw - 1 - length);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      length += static_cast<std::size_t>(got);
    }
    close(fd);
  }
  fallbackRaw[length] = '\0';
  int argc = 0;
  for (std::size_t i = 0; i < length && argc < kMaxFallbackArgs; ++argc) {
    fallbackArgv[argc] = fallbackRaw + i;
    i += std::strlen(fallbackRaw + i) + 1;
  }
  CaptureCommandLine(argc, fallbackArgv);
}

void CaptureAtStart(int argc, char** argv, char**) {
  pthread_atfork(nullptr, nullptr, ForgetProcessId);
  CaptureCommandLine(argc, argv);
  PlatformClaimFirstThread();
}

}  // namespace

// glibc calls the functions of .init_array with argc, argv and envp.
__attribute__((section(".init_array"), used)) static void (*const captureAtStart)(int, char**, char**) = CaptureAtStart;

ULONG PlatformJoinArguments(int argc, const char* const* argv, char* out, ULONG outSize) {
  ULONG length = 0;
  auto put = [&](char c) {
    if (out != nullptr && outSize > 0 && length < outSize - 1) out[length] = c;
    ++length;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i] != nullptr ? argv[i] : "";
    if (i > 1) put(' ');
    bool quote = NeedsQuotes(arg);
    if (quote) put('"');
    for (const char* p = arg; *p != '\0'; ++p) put(*p);
    if (quote) put('"');
  }
  if (out != nullptr && outSize > 0) out[length < outSize ? length : outSize - 1] = '\0';
  return length;
}

const char* PlatformArgumentWithQuote() {
  if (commandLine == nullptr) CaptureFromProc();
  return argumentWithQuote;
}

void PlatformSetCommandLine(int argc, const char* const* argv) { CaptureCommandLine(argc, argv); }

APIRET DosGetInfoBlocks(TIB** tib, PIB** pib) {
  if (tib != nullptr) *tib = PlatformThreadBlock();
  if (pib != nullptr) {
    if (commandLine == nullptr) CaptureFromProc();
    processBlock.pib_ulpid = static_cast<ULONG>(ProcessId());
    processBlock.pib_ulppid = static_cast<ULONG>(getppid());
    processBlock.pib_pchcmd = commandLine;
    *pib = &processBlock;
  }
  return NO_ERROR;
}

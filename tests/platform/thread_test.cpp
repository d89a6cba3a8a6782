// Library threads at the platform level: start, the table's answers, the
// cooperative end from outside at the blocking calls, must-complete sections.
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/event.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/mustcomplete.h"
#include "platform/mutex.h"
#include "platform/process.h"

namespace {

// What one test thread saw; the thread gets its address as parameter.
struct Probe {
  HEV ready = 0;    // posted by the thread when it is about to block
  HEV release = 0;  // the thread blocks on it
  std::atomic<ULONG> number{0};
  // Keeps its start value until an UnwindWitness is destroyed, so a stack that went away without
  // unwinding shows up as a wrong notice.
  std::atomic<ULONG> noticeAtUnwind{0xFFFFFFFF};
  // Set on the line after the blocking call; still false once the thread has ended means that the
  // call was left by unwinding and did not return.
  std::atomic<bool> passedBlockingCall{false};
  std::atomic<bool> leftMustComplete{false};
  std::atomic<APIRET> killSelf{0};
  int pipeEnds[2] = {-1, -1};  // nothing is ever written to it
  HMTX held = 0;               // owned by the thread that made the probe

  // Both events start unposted. The mutex starts owned by the constructing thread, which is what
  // makes another thread's request for it block.
  Probe() {
    DosCreateEventSem(nullptr, &ready, 0, false);
    DosCreateEventSem(nullptr, &release, 0, false);
    EXPECT_EQ(::pipe(pipeEnds), 0);
    DosCreateMutexSem(nullptr, &held, 0, true);
  }
  // The test thread works on this object through its address, so it must have ended before the
  // probe goes. The mutex is released here, so construction and destruction belong on the same
  // thread.
  ~Probe() {
    DosCloseEventSem(ready);
    DosCloseEventSem(release);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    DosReleaseMutexSem(held);
    DosCloseMutexSem(held);
  }
};

// Records how the thread ends when its stack unwinds past it.
struct UnwindWitness {
  Probe& probe;
  ~UnwindWitness() { probe.noticeAtUnwind = PlatformThreadEndNotice(); }
};

Probe& ProbeOf(std::uintptr_t parameter) { return *reinterpret_cast<Probe*>(parameter); }

void BlockInEventWait(std::uintptr_t parameter) {
  Probe& probe = ProbeOf(parameter);
  // Declared before the blocking call, so that it is alive when the end unwinds this frame.
  UnwindWitness witness{probe};
  probe.number = PlatformThreadNumber();
  DosPostEventSem(probe.ready);
  DosWaitEventSem(probe.release, SEM_INDEFINITE_WAIT);
  probe.passedBlockingCall = true;
}

void BlockInSleep(std::uintptr_t parameter) {
  Probe& probe = ProbeOf(parameter);
  UnwindWitness witness{probe};
  DosPostEventSem(probe.ready);
  // Ten minutes: far longer than the test needs, so a prompt end can come only from the kill.
  DosSleep(600000);
  probe.passedBlockingCall = true;
}

void BlockInPipeRead(std::uintptr_t parameter) {
  Probe& probe = ProbeOf(parameter);
  UnwindWitness witness{probe};
  DosPostEventSem(probe.ready);
  char buffer[16];
  ULONG got = 0;
  // The probe keeps the pipe's writing end open, so the read finds neither data nor end of file
  // and has to wait.
  DosRead(static_cast<HFILE>(probe.pipeEnds[0]), buffer, sizeof buffer, &got);
  probe.passedBlockingCall = true;
}

// Common body of the two mutex cases, which differ just in the timeout; a thread function has one
// parameter, so each timeout needs an entry of its own. The witness sits in this inner frame, one
// call below the entry.
void WaitForTheHeldMutex(Probe& probe, ULONG timeoutMs) {
  UnwindWitness witness{probe};
  DosPostEventSem(probe.ready);
  DosRequestMutexSem(probe.held, timeoutMs);
  probe.passedBlockingCall = true;
}

void BlockInMutexWait(std::uintptr_t parameter) { WaitForTheHeldMutex(ProbeOf(parameter), SEM_INDEFINITE_WAIT); }

void BlockInTimedMutexWait(std::uintptr_t parameter) { WaitForTheHeldMutex(ProbeOf(parameter), 600000); }

void WaitInsideMustComplete(std::uintptr_t parameter) {
  Probe& probe = ProbeOf(parameter);
  UnwindWitness witness{probe};
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
  // Posted after the section was entered, so the kill that the test sends on this event cannot
  // arrive too early.
  DosPostEventSem(probe.ready);
  DosWaitEventSem(probe.release, SEM_INDEFINITE_WAIT);  // an end requested now waits
  // A second blocking call with the end already pending: it too must return normally, or
  // leftMustComplete stays false.
  DosSleep(1);
  DosExitMustComplete(&nesting);
  // The test expects this flag to be set, so leaving the section must not itself end the thread;
  // the end has to wait for the next blocking call.
  probe.leftMustComplete = true;
  HEV never = 0;
  DosCreateEventSem(nullptr, &never, 0, false);
  DosWaitEventSem(never, SEM_INDEFINITE_WAIT);  // the held-back end takes effect here
  probe.passedBlockingCall = true;
}

void ExitItself(std::uintptr_t parameter) {
  Probe& probe = ProbeOf(parameter);
  UnwindWitness witness{probe};
  // Stored before the exit, since nothing after PlatformExitThread runs. The test expects a
  // refusal here, so the end that the witness sees comes from the exit and not from the kill.
  probe.killSelf = DosKillThread(PlatformThreadNumber());
  PlatformExitThread();
}

void ReturnAtOnce(std::uintptr_t parameter) { ProbeOf(parameter).number = PlatformThreadNumber(); }

// Passes the probe's address as the thread parameter, which ProbeOf turns back. EXPECT is used
// because ASSERT works only in functions returning void; after a failed start the test therefore
// goes on.
TID Start(PFNTHREAD function, Probe& probe) {
  TID tid = 0;
  EXPECT_EQ(DosCreateThread(&tid, function, reinterpret_cast<std::uintptr_t>(&probe), CREATE_READY, 16384), NO_ERROR);
  EXPECT_NE(tid, 0u);
  return tid;
}

TEST(PlatformThread, StartsWithParameterAndReportsItsEndOnce) {
  Probe probe;
  TID tid = Start(ReturnAtOnce, probe);
  EXPECT_NE(tid, PlatformThreadNumber());
  // A copy goes to DosWaitThread, which takes a pointer it may write through; tid stays intact for
  // the comparisons below.
  TID waited = tid;
  EXPECT_EQ(DosWaitThread(&waited, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(probe.number.load(), tid);
  // The first wait used up the thread's entry, so its number is now unknown to a wait and to a
  // kill alike.
  EXPECT_EQ(DosWaitThread(&waited, DCWW_NOWAIT), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosKillThread(tid), ERROR_INVALID_THREADID);

  TID none = 0;
  EXPECT_EQ(DosWaitThread(&none, DCWW_NOWAIT), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosWaitThread(nullptr, DCWW_NOWAIT), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosKillThread(0), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosKillThread(4095), ERROR_INVALID_THREADID);
  // The caller's own number is refused as well; ExitItself gets the same answer on a library
  // thread.
  EXPECT_EQ(DosKillThread(PlatformThreadNumber()), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosCreateThread(nullptr, ReturnAtOnce, 0, 0, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateThread(&none, nullptr, 0, 0, 0), ERROR_INVALID_PARAMETER);
}

struct BlockingCall {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  PFNTHREAD function;
};
// A case prints as its name, which also names it.
void PrintTo(const BlockingCall& c, std::ostream* os) { *os << c.name; }

class EndFromOutside : public testing::TestWithParam<BlockingCall> {};

TEST_P(EndFromOutside, WakesTheBlockedThreadWhichUnwindsToItsEntry) {
  Probe probe;
  TID tid = Start(GetParam().function, probe);
  ASSERT_EQ(DosWaitEventSem(probe.ready, SEM_INDEFINITE_WAIT), NO_ERROR);
  DosSleep(20);  // most likely blocked by now; the end must work either way
  TID waited = tid;
  // Shows that the thread is still there before the kill, so the end seen below is not an earlier
  // one.
  EXPECT_EQ(DosWaitThread(&waited, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
  EXPECT_EQ(DosKillThread(tid), NO_ERROR);
  EXPECT_EQ(DosWaitThread(&waited, DCWW_WAIT), NO_ERROR);
  EXPECT_FALSE(probe.passedBlockingCall.load());
  EXPECT_EQ(probe.noticeAtUnwind.load(), PLATFORM_THREAD_END_KILLED);
}

INSTANTIATE_TEST_SUITE_P(Calls, EndFromOutside,
                         testing::Values(BlockingCall{"EventWait", BlockInEventWait},
                                         BlockingCall{"Sleep", BlockInSleep}, BlockingCall{"PipeRead", BlockInPipeRead},
                                         BlockingCall{"MutexWait", BlockInMutexWait},
                                         BlockingCall{"TimedMutexWait", BlockInTimedMutexWait}),
                         testing::PrintToStringParamName());

TEST(PlatformThread, EndIsHeldBackInsideMustComplete) {
  Probe probe;
  TID tid = Start(WaitInsideMustComplete, probe);
  ASSERT_EQ(DosWaitEventSem(probe.ready, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosKillThread(tid), NO_ERROR);
  // A bounded wait for an end that must not come: it gives a wrongly delivered one time to happen
  // before the checks.
  PlatformAwaitThreadEnd(tid, 100);
  TID waited = tid;
  EXPECT_EQ(DosWaitThread(&waited, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
  EXPECT_FALSE(probe.leftMustComplete.load());
  DosPostEventSem(probe.release);
  EXPECT_EQ(DosWaitThread(&waited, DCWW_WAIT), NO_ERROR);
  EXPECT_TRUE(probe.leftMustComplete.load());
  EXPECT_FALSE(probe.passedBlockingCall.load());
  EXPECT_EQ(probe.noticeAtUnwind.load(), PLATFORM_THREAD_END_KILLED);
}

// A read on a library thread waits for the file before each read(); a pipe that
// delivers in pieces still gives the whole amount in one call.
struct PieceReader {
  int pipeEnds[2] = {-1, -1};
  char buffer[3000] = {};
  std::atomic<ULONG> got{0};
  // Starts at a value other than NO_ERROR, so success can come only from the read.
  std::atomic<APIRET> rc{12345};
};

void ReadTheWholeAmount(std::uintptr_t parameter) {
  auto& reader = *reinterpret_cast<PieceReader*>(parameter);
  ULONG got = 0;
  reader.rc = DosRead(static_cast<HFILE>(reader.pipeEnds[0]), reader.buffer, sizeof reader.buffer, &got);
  reader.got = got;
}

TEST(PlatformThread, ReadOnALibraryThreadGathersTheWholeAmount) {
  PieceReader reader;
  ASSERT_EQ(::pipe(reader.pipeEnds), 0);
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, ReadTheWholeAmount, reinterpret_cast<std::uintptr_t>(&reader), CREATE_READY, 0),
            NO_ERROR);
  char piece[1000];
  for (int i = 0; i < 3; ++i) {
    std::memset(piece, 'a' + i, sizeof piece);
    ASSERT_EQ(::write(reader.pipeEnds[1], piece, sizeof piece), static_cast<ssize_t>(sizeof piece));
    // Lets the reader take this piece before the next is written, so that the 3000 bytes arrive in
    // parts.
    DosSleep(20);
  }
  TID waited = tid;
  // The writing end is still open here, so the read must finish because it has its 3000 bytes and
  // not because of end of file.
  EXPECT_EQ(DosWaitThread(&waited, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(reader.rc.load(), NO_ERROR);
  EXPECT_EQ(reader.got.load(), 3000u);
  EXPECT_EQ(reader.buffer[0], 'a');
  // Piece i fills bytes 1000*i to 1000*i + 999, so 1999 is the last byte of the second piece and
  // 2999 the last of the third.
  EXPECT_EQ(reader.buffer[1999], 'b');
  EXPECT_EQ(reader.buffer[2999], 'c');
  ::close(reader.pipeEnds[0]);
  ::close(reader.pipeEnds[1]);
}

TEST(PlatformThread, ExitEndsOnlyTheCallingThread) {
  Probe probe;
  TID tid = Start(ExitItself, probe);
  TID waited = tid;
  EXPECT_EQ(DosWaitThread(&waited, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(probe.noticeAtUnwind.load(), PLATFORM_THREAD_END_SELF);
  EXPECT_EQ(probe.killSelf.load(), ERROR_INVALID_THREADID);
  // The exit left no end notice on the thread that runs the test.
  EXPECT_EQ(PlatformThreadEndNotice(), 0u);
}

TEST(PlatformThread, KillOfAnEndedThreadIsNoError) {
  Probe probe;
  TID tid = Start(ReturnAtOnce, probe);
  // Waits for the end without collecting it: the entry remains, so the kill succeeds and the later
  // wait still finds the thread. Once collected, the same kill gives ERROR_INVALID_THREADID.
  PlatformAwaitThreadEnd(tid, 60000);
  EXPECT_EQ(DosKillThread(tid), NO_ERROR);
  TID waited = tid;
  EXPECT_EQ(DosWaitThread(&waited, DCWW_NOWAIT), NO_ERROR);
}

std::atomic<ULONG> g_interruptedThread{0};
// Records which thread the handler ran on; 0 stands for no call so far.
void NoteInterrupt(int) { g_interruptedThread = PlatformThreadNumber(); }

void RaiseInterruptHere(std::uintptr_t) {
  PlatformRaiseSignal(PLATFORM_SIGINT);  // blocked here: stays pending, dies with the thread
  DosSleep(20);
}

TEST(PlatformThread, AsynchronousSignalsAreBlockedOnLibraryThreads) {
  PlatformInstallDispatcher();
  const PlatformSignalHandler previous = PlatformSetProgramSignalHandler(PLATFORM_SIGINT, NoteInterrupt);
  g_interruptedThread = 0;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, RaiseInterruptHere, 0, CREATE_READY, 0), NO_ERROR);
  EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(g_interruptedThread.load(), 0u);
  PlatformRaiseSignal(PLATFORM_SIGINT);  // the first thread takes it
  // Also proves that the handler was installed, without which the 0 above would say nothing.
  EXPECT_EQ(g_interruptedThread.load(), PlatformThreadNumber());
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, previous);
}

TEST(PlatformThread, StackIsAtLeast256KiBInWholePages) {
  // 0 and 16384 lie below the minimum and must give at least 262144; 1000001 is no multiple of
  // 4096, so it needs at least 245 pages, 1003520 bytes.
  for (ULONG requested : {0u, 16384u, 262144u, 1000001u, 8u << 20}) {
    const std::size_t size = PlatformThreadStackSize(requested);
    EXPECT_GE(size, std::max<std::size_t>(requested, 262144u)) << requested;
    EXPECT_EQ(size % 4096, 0u) << requested;
  }
}

}  // namespace

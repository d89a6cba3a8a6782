// Thread start and end: TgCreateThread, _TgThread, the termination handler and
// step, TgKillThread.
//
// How a thread ends here: its function returns (or lets an error out) and
// _TgThread ends the thread, or another thread asks it to end and it ends at its
// next blocking call of the platform layer (event wait, mutex wait, read, sleep)
// outside must-complete sections. Either way the thread's stack unwinds to
// _TgThread (destructors on the way release their objects as usual), and the
// termination handler, an object in _TgThread's frame, then runs the thread's
// clean-up list and the termination step on the thread. The step gives up the
// mutexes the thread still owns before it clears the creator's variable, so a
// thread reported gone holds nothing.
#include "lib/Thread/TgThread.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "lib/Thread/CMustComplete.h"
#include "lib/Trap/CRecoveryGuard.h"
#include "lib/Trap/CTrapFrame.h"
#include "lib/Trap/TgFindArgWord.h"
#include "platform/exceptions.h"
#include "platform/info.h"
#include "platform/thread.h"

namespace {

constexpr ULONG kStartWaitMs = 50000;
constexpr ULONG kEndMutexWaitMs = 5000;

// Calls the stored function through its own type, with its arguments in order.
void CallThreadFunction(const SThreadStart& block) {
  const std::uintptr_t* a = block.arguments;
  const TgAnyThreadFunction f = block.function;
  switch (block.argumentCount) {
    case 0: reinterpret_cast<TgThreadFunction<0>>(f)(); break;
    case 1: reinterpret_cast<TgThreadFunction<1>>(f)(a[0]); break;
    case 2: reinterpret_cast<TgThreadFunction<2>>(f)(a[0], a[1]); break;
    case 3: reinterpret_cast<TgThreadFunction<3>>(f)(a[0], a[1], a[2]); break;
    case 4: reinterpret_cast<TgThreadFunction<4>>(f)(a[0], a[1], a[2], a[3]); break;
    case 5: reinterpret_cast<TgThreadFunction<5>>(f)(a[0], a[1], a[2], a[3], a[4]); break;
    case 6: reinterpret_cast<TgThreadFunction<6>>(f)(a[0], a[1], a[2], a[3], a[4], a[5]); break;
    case 7: reinterpret_cast<TgThreadFunction<7>>(f)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
    default: break;
  }
}

// Whatever error the thread function lets out ends its thread, not the process;
// the clean-up runs as after a return. The forced unwind of an ending thread goes
// on to _TgThread. (It has no object behind it, so its catch binds a null
// reference: harmless, as it is not used, but the undefined-behaviour sanitizer
// would stop on it.)
__attribute__((noinline, no_sanitize("null"))) void CallCatchingErrors(const SThreadStart& block) {
  try {
    CallThreadFunction(block);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

// The termination handler of one library thread. It lives in _TgThread's frame,
// so its destructor runs exactly when the thread ends, after everything the thread
// function left on the stack has been unwound.
class CThreadEndHandler {
public:
  explicit CThreadEndHandler(SThreadStart& ownBlock)
      : m_entry{TgThreadEndStep, reinterpret_cast<std::uintptr_t>(&ownBlock), 0} {}
  ~CThreadEndHandler() {
    ULONG notice = PlatformThreadEndNotice();
    // A thread function that left by an error ends its thread like a return.
    if (notice == 0) notice = XCPT_PROCESS_TERMINATE;
    TgThreadTerminationHandler(notice, m_entry);
  }
  CThreadEndHandler(const CThreadEndHandler&) = delete;
  CThreadEndHandler& operator=(const CThreadEndHandler&) = delete;

private:
  SCleanup m_entry;
};

// The guarded part of the termination step.
void ReleaseStartBlock(SThreadStart& block) {
  PlatformAbandonMutexes();  // each answers ERROR_SEM_OWNER_DIED to its next request
  if (block.tidVariable != nullptr) std::atomic_ref(*block.tidVariable).store(0, std::memory_order_release);
  DosRequestMutexSem(block.startMutex, kEndMutexWaitMs);
  DosReleaseMutexSem(block.startMutex);
  DosCloseMutexSem(block.startMutex);
  std::memset(static_cast<void*>(&block), 0, sizeof block);
}

}  // namespace

ULONG _TgCreateThread(ULONG* tidVariable, TgAnyThreadFunction function, ULONG stackSize,
                      std::span<const std::uintptr_t> arguments) {
  CTrapFrame trap("TgCreateThread");
  if (function == nullptr || arguments.size() > kTgMaxThreadArguments) return 0;

  CMustComplete section;
  SThreadStart block{};
  block.function = function;
  block.argumentCount = static_cast<ULONG>(arguments.size());
  std::copy(arguments.begin(), arguments.end(), block.arguments);
  block.tidVariable = tidVariable;

  const bool haveEvent = DosCreateEventSem(nullptr, &block.startEvent, 0, false) == NO_ERROR;
  const bool haveMutex = DosCreateMutexSem(nullptr, &block.startMutex, 0, true) == NO_ERROR;
  TID thread = 0;
  if (!haveEvent || !haveMutex ||
      DosCreateThread(&thread, _TgThread, reinterpret_cast<std::uintptr_t>(&block), CREATE_READY | STACK_COMMITTED,
                      stackSize) != NO_ERROR) {
    if (haveEvent) DosCloseEventSem(block.startEvent);
    if (haveMutex) {
      DosReleaseMutexSem(block.startMutex);
      DosCloseMutexSem(block.startMutex);
    }
    return 0;
  }
  block.thread = thread;
  if (tidVariable != nullptr) std::atomic_ref(*tidVariable).store(thread, std::memory_order_release);
  DosReleaseMutexSem(block.startMutex);             // the thread may take its copy now
  DosWaitEventSem(block.startEvent, kStartWaitMs);  // outcome not examined
  section.Leave();
  DosCloseEventSem(block.startEvent);
  return thread;
}

// Nothing between here and the thread function is noexcept or catches (...)
// without rethrowing: a thread ended from outside leaves its blocking call by a
// forced unwind, which has to reach endHandler (CallCatchingErrors passes it on).
void _TgThread(std::uintptr_t startBlock) {
  // The handshake runs in a section; the thread function does not: a section held
  // for its whole run would hold back its end from outside for ever.
  CMustComplete handshake;
  const auto* creatorBlock = reinterpret_cast<const SThreadStart*>(startBlock);
  DosRequestMutexSem(creatorBlock->startMutex, SEM_INDEFINITE_WAIT);
  SThreadStart ownBlock = *creatorBlock;
  CThreadEndHandler endHandler(ownBlock);
  CTrapFrame trap("_TgThread");
  DosPostEventSem(ownBlock.startEvent);  // the creator's block is gone after this
  DosReleaseMutexSem(ownBlock.startMutex);
  handshake.Leave();

  CallCatchingErrors(ownBlock);
  PlatformExitThread();
}

ULONG TgReadThreadVariable(const ULONG& variable) {
  return std::atomic_ref(const_cast<ULONG&>(variable)).load(std::memory_order_acquire);
}

bool TgThreadTerminationHandler(ULONG exceptionNumber, const SCleanup& finalEntry) {
  if (exceptionNumber != XCPT_PROCESS_TERMINATE && exceptionNumber != XCPT_ASYNC_PROCESS_TERMINATE) {
    return false;
  }
  const ULONG self = TgGetThreadID();
  TgSetThreadEnding(self, true);
  TgRunCleanup(finalEntry, 1);
  TgSetThreadEnding(self, false);
  return true;
}

void TgThreadEndStep(ULONG /*reason*/, std::uintptr_t data, std::uintptr_t /*extra*/) {
  auto& block = *reinterpret_cast<SThreadStart*>(data);
  if (block.startMutex == 0 || block.startEvent == 0 || block.function == nullptr || block.thread != TgGetThreadID()) {
    return;
  }
  CMustComplete section;
  CRecoveryGuard guard;
  if (TG_RECOVERY_POINT(guard) == 0) {
    ReleaseStartBlock(block);
  } else {
    DosBeep(5000, 50);  // a fault in the guarded part: the rest is skipped
  }
}

ULONG TgServeMessageQueue(HAB /*anchorBlock*/, ULONG /*maxMessages*/) { return 0; }

APIRET TgKillThread(HAB anchorBlock, ULONG thread, LONG timeoutMs) {
  CTrapFrame trap("TgKillThread", anchorBlock, thread, static_cast<ULONG>(timeoutMs), 0);
  APIRET rc = DosKillThread(thread);
  if (rc != NO_ERROR && rc != ERROR_THREAD_NOT_TERMINATED) return rc;

  TID tid = thread;
  rc = DosWaitThread(&tid, DCWW_NOWAIT);
  if (timeoutMs == 0) return rc;
  if (timeoutMs == -1) {
    while (rc == ERROR_THREAD_NOT_TERMINATED) {
      if (anchorBlock != 0) TgServeMessageQueue(anchorBlock, 100);
      PlatformAwaitThreadEnd(thread, 100);
      rc = DosWaitThread(&tid, DCWW_NOWAIT);
    }
    return rc;
  }
  ULONG left = static_cast<ULONG>(timeoutMs);
  while (rc == ERROR_THREAD_NOT_TERMINATED && left > 0) {
    if (anchorBlock != 0) TgServeMessageQueue(anchorBlock, 10);
    const ULONG slice = std::min<ULONG>(50, left);
    PlatformAwaitThreadEnd(thread, slice);
    left -= slice;
    rc = DosWaitThread(&tid, DCWW_NOWAIT);
  }
  return rc == ERROR_INVALID_THREADID ? NO_ERROR : rc;
}

APIRET TgKillThread(ULONG thread, LONG timeoutMs) { return TgKillThread(0, thread, timeoutMs); }

void TgIdleThread(std::uintptr_t eventHandle) {
  CTrapFrame trap("TgIdleThread");
  PlatformSetThreadIdle();
  DosSleep(0);
  DosPostEventSem(static_cast<HEV>(eventHandle));
}

bool TgIsArgWord(const char* word) {
  if (word == nullptr || word[0] == '\0') return false;
  return TgFindArgWord(TgArgumentText(), word) != 0;
}

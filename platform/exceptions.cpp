// The exception dispatcher: one sigaction handler for the processor faults and the
// asynchronous signals. It turns the signal into a report record and a context
// record and consults the thread's chain of records innermost first. Everything it
// does is async-signal-safe: no allocation, no stdio, no locks.
#include "platform/exceptions.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/dispatch_state.h"
#include "platform/ordinals.h"

namespace {

thread_local EXCEPTIONREGISTRATIONRECORD* chainHead = nullptr;
thread_local int dispatchDepth = 0;

constexpr int kSignalCount = 65;
constinit std::atomic<PlatformSignalHandler> programHandlers[kSignalCount]{};

const int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
const int kAsynchronous[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

bool IsAsynchronous(int signalNumber) {
  for (int s : kAsynchronous) {
    if (s == signalNumber) return true;
  }
  return false;
}

ULONG FaultNumber(int signalNumber, int code) {
  switch (signalNumber) {
    case SIGSEGV:
      return XCPT_ACCESS_VIOLATION;
    case SIGBUS:
      return code == BUS_ADRALN ? XCPT_DATATYPE_MISALIGNMENT : XCPT_IN_PAGE_ERROR;
    case SIGILL:
      return (code == ILL_PRVOPC || code == ILL_PRVREG) ? XCPT_PRIVILEGED_INSTRUCTION : XCPT_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return XCPT_INTEGER_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return XCPT_INTEGER_OVERFLOW;
        case FPE_FLTDIV: return XCPT_FLOAT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return XCPT_FLOAT_OVERFLOW;
        case FPE_FLTUND: return XCPT_FLOAT_UNDERFLOW;
        case FPE_FLTRES: return XCPT_FLOAT_INEXACT_RESULT;
        case FPE_FLTSUB: return XCPT_ARRAY_BOUNDS_EXCEEDED;
        default: return XCPT_FLOAT_INVALID_OPERATION;
      }
    case SIGTRAP:
      return code == TRAP_TRACE ? XCPT_SINGLE_STEP : XCPT_BREAKPOINT;
    default:
      return XCPT_SIGNAL;
  }
}

// writeFault: 1 write, 0 read, 0xFFFFFFFF unknown.
void FillReport(int signalNumber, const siginfo_t* info, const CONTEXTRECORD& context, std::uintptr_t writeFault,
                EXCEPTIONREPORTRECORD* report) {
  if (IsAsynchronous(signalNumber)) {
    report->ExceptionNum = XCPT_SIGNAL;
    report->cParameters = 1;
    report->ExceptionInfo[0] = signalNumber == SIGINT    ? XCPT_SIGNAL_INTR
                               : signalNumber == SIGQUIT ? XCPT_SIGNAL_BREAK
                                                         : XCPT_SIGNAL_KILLPROC;
    return;
  }
  report->ExceptionNum = FaultNumber(signalNumber, info->si_code);
  report->ExceptionAddress = reinterpret_cast<void*>(context.ctx_RegEip);
  if (report->ExceptionNum == XCPT_ACCESS_VIOLATION) {
    report->cParameters = 2;
    report->ExceptionInfo[0] = writeFault;
    report->ExceptionInfo[1] = reinterpret_cast<std::uintptr_t>(info->si_addr);
  }
}

constexpr ULONG kContextControl = 0x1;
constexpr ULONG kContextInteger = 0x2;
constexpr ULONG kContextSegments = 0x4;

void FillContext(const ucontext_t* uc, CONTEXTRECORD* context) {
#if defined(__x86_64__)
  const greg_t* r = uc->uc_mcontext.gregs;
  auto reg = [&](int index) { return static_cast<std::uintptr_t>(r[index]); };
  context->ContextFlags = kContextControl | kContextInteger | kContextSegments;
  context->ctx_RegEdi = reg(REG_RDI);
  context->ctx_RegEsi = reg(REG_RSI);
  context->ctx_RegEax = reg(REG_RAX);
  context->ctx_RegEbx = reg(REG_RBX);
  context->ctx_RegEcx = reg(REG_RCX);
  context->ctx_RegEdx = reg(REG_RDX);
  context->ctx_RegEbp = reg(REG_RBP);
  context->ctx_RegEip = reg(REG_RIP);
  context->ctx_RegEsp = reg(REG_RSP);
  context->ctx_EFlags = reg(REG_EFL);
  std::uintptr_t segments = reg(REG_CSGSFS);  // cs, gs, fs, padding: 16 bits each
  context->ctx_SegCs = segments & 0xFFFF;
  context->ctx_SegGs = (segments >> 16) & 0xFFFF;
  context->ctx_SegFs = (segments >> 32) & 0xFFFF;
#else
  (void)uc;
  (void)context;
#endif
}

std::uintptr_t WriteFault(const ucontext_t* uc) {
#if defined(__x86_64__)
  return (uc->uc_mcontext.gregs[REG_ERR] & 0x2) != 0 ? 1 : 0;  // page-fault error code, bit 1 = write
#else
  (void)uc;
  return 0xFFFFFFFFu;
#endif
}

// Puts registers a handler changed back into the interrupted thread's state.
void StoreContext(const CONTEXTRECORD& context, ucontext_t* uc) {
#if defined(__x86_64__)
  greg_t* r = uc->uc_mcontext.gregs;
  r[REG_RDI] = static_cast<greg_t>(context.ctx_RegEdi);
  r[REG_RSI] = static_cast<greg_t>(context.ctx_RegEsi);
  r[REG_RAX] = static_cast<greg_t>(context.ctx_RegEax);
  r[REG_RBX] = static_cast<greg_t>(context.ctx_RegEbx);
  r[REG_RCX] = static_cast<greg_t>(context.ctx_RegEcx);
  r[REG_RDX] = static_cast<greg_t>(context.ctx_RegEdx);
  r[REG_RBP] = static_cast<greg_t>(context.ctx_RegEbp);
  r[REG_RIP] = static_cast<greg_t>(context.ctx_RegEip);
  r[REG_RSP] = static_cast<greg_t>(context.ctx_RegEsp);
  r[REG_EFL] = static_cast<greg_t>(context.ctx_EFlags);
#else
  (void)context;
  (void)uc;
#endif
}

// Consults the chain innermost first; true when a record continued execution.
bool WalkChain(EXCEPTIONREPORTRECORD* report, CONTEXTRECORD* context) {
  EXCEPTIONREGISTRATIONRECORD* record = chainHead;
  while (record != nullptr && record != reinterpret_cast<EXCEPTIONREGISTRATIONRECORD*>(~std::uintptr_t{0})) {
    EXCEPTIONREGISTRATIONRECORD* next = record->prev_structure;
    if (record->ExceptionHandler != nullptr &&
        record->ExceptionHandler(report, record, context) == XCPT_CONTINUE_EXECUTION) {
      return true;
    }
    record = next;
  }
  return false;
}

// Gives the signal its default effect: default action, sent again. It is blocked
// while the dispatcher runs and arrives when the dispatcher returns; a fault of
// the instruction itself also recurs then.
void DefaultEffect(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  raise(signalNumber);
}

void Dispatcher(int signalNumber, siginfo_t* info, void* ucontext) {
  int savedErrno = errno;
  ++dispatchDepth;
  auto* uc = static_cast<ucontext_t*>(ucontext);
  CONTEXTRECORD context{};
  FillContext(uc, &context);
  EXCEPTIONREPORTRECORD report{};
  FillReport(signalNumber, info, context, WriteFault(uc), &report);
  bool resumed = WalkChain(&report, &context);
  if (resumed) {
    if (!IsAsynchronous(signalNumber)) StoreContext(context, uc);
  } else if (IsAsynchronous(signalNumber)) {
    PlatformSignalHandler handler = programHandlers[signalNumber].load();
    if (handler != nullptr) {
      handler(signalNumber);
    } else {
      DefaultEffect(signalNumber);
    }
  } else {
    DefaultEffect(signalNumber);
  }
  --dispatchDepth;
  errno = savedErrno;
}

}  // namespace

int PlatformDispatchDepth() { return dispatchDepth; }
void PlatformSetDispatchDepth(int depth) { dispatchDepth = depth; }

bool PlatformInDispatcher() { return dispatchDepth > 0; }

APIRET DosSetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* record) {
  if (record == nullptr) return ERROR_INVALID_PARAMETER;
  record->prev_structure = chainHead;
  // The record is complete before a signal handler can find it.
  std::atomic_signal_fence(std::memory_order_release);
  chainHead = record;
  return NO_ERROR;
}

APIRET DosUnsetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* record) {
  if (record == nullptr) return ERROR_INVALID_PARAMETER;
  EXCEPTIONREGISTRATIONRECORD** link = &chainHead;
  while (*link != nullptr && *link != record) link = &(*link)->prev_structure;
  if (*link == nullptr) return ERROR_INVALID_PARAMETER;
  *link = record->prev_structure;
  std::atomic_signal_fence(std::memory_order_release);
  return NO_ERROR;
}

EXCEPTIONREGISTRATIONRECORD* PlatformChainHead() { return chainHead; }

void PlatformSetChainHead(EXCEPTIONREGISTRATIONRECORD* head) {
  std::atomic_signal_fence(std::memory_order_release);
  chainHead = head;
}

void PlatformInstallDispatcher() {
  // Once per process; a caller that comes while another installs waits for it.
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = Dispatcher;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : kAsynchronous) sigaddset(&action.sa_mask, s);
    for (int s : kFaults) sigaction(s, &action, nullptr);
    for (int s : kAsynchronous) sigaction(s, &action, nullptr);
    return true;
  }();
  (void)installed;
  PlatformEnsureAlternateStack();
}

APIRET DosRaiseException(EXCEPTIONREPORTRECORD* report) {
  if (report == nullptr) return ERROR_INVALID_PARAMETER;
  CONTEXTRECORD context{};
  bool continued = WalkChain(report, &context);
  if ((report->fHandlerFlags & EH_NONCONTINUABLE) == 0) return NO_ERROR;
  if (continued) {
    // A non-continuable exception never resumes its raiser, which relies on that
    // (the allocator would hand out a null block). The chain hears of the refused
    // continuation as an exception of its own; then the process ends.
    EXCEPTIONREPORTRECORD refused{};
    refused.ExceptionNum = XCPT_NONCONTINUABLE_EXCEPTION;
    refused.fHandlerFlags = EH_NONCONTINUABLE;
    refused.NestedExceptionReportRecord = report;
    WalkChain(&refused, &context);
  }
  std::abort();
}

PlatformSignalHandler PlatformSetProgramSignalHandler(int signalNumber, PlatformSignalHandler handler) {
  if (!IsAsynchronous(signalNumber)) return nullptr;
  return programHandlers[signalNumber].exchange(handler);
}

void PlatformIgnoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

void PlatformRaiseSignal(int signalNumber) { raise(signalNumber); }

void PlatformExitProcess(int status) { _exit(status); }

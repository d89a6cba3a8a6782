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

#include "platform/asynchronous_signals.h"
#include "platform/dispatch_state.h"
#include "platform/mustcomplete_state.h"
#include "platform/ordinals.h"

namespace {

thread_local EXCEPTIONREGISTRATIONRECORD* chainHead = nullptr;
thread_local int dispatchDepth = 0;
// Deliveries of exceptions to this thread: the count so far, and the one whose
// consultation of the chain is under way (0: none).
thread_local std::uint64_t deliveryCount = 0;
thread_local std::uint64_t currentDelivery = 0;

// One delivery: a number of its own for the life of the scope; a nested one
// (an exception inside a handler) gets the next number and gives the outer one back.
class DeliveryScope {
public:
  DeliveryScope() : m_outer(currentDelivery) { currentDelivery = ++deliveryCount; }
  ~DeliveryScope() { currentDelivery = m_outer; }
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
  std::uint64_t m_outer;
};

// Set once the dispatcher handles every signal it is for.
constinit std::atomic<bool> dispatcherInstalled{false};

constexpr int kSignalCount = 65;
constinit std::atomic<PlatformSignalHandler> programHandlers[kSignalCount]{};

const int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

bool IsAsynchronous(int signalNumber) {
  for (int s : kAsynchronousSignals) {
    if (s == signalNumber) return true;
  }
  return false;
}

ULONG FaultNumber(int signalNumber, int code) {
  switch (signalNumber) {
    case SIGSEGV: return XCPT_ACCESS_VIOLATION;
    case SIGBUS: return code == BUS_ADRALN ? XCPT_DATATYPE_MISALIGNMENT : XCPT_IN_PAGE_ERROR;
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
    case SIGTRAP: return code == TRAP_TRACE ? XCPT_SINGLE_STEP : XCPT_BREAKPOINT;
    default: return XCPT_SIGNAL;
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

#if defined(__x86_64__)
// The x87 environment in the 7-word form, from the FXSAVE image the kernel saves:
// control, status and tag word (the abridged tag byte expanded: 11 for an empty
// register, 00 for the others), instruction and operand pointer (low 32 bits), and
// 0 for the two words that hold the selectors. Then ST(0) to ST(7), 10 bytes each.
void FillFloat(const _libc_fpstate& fp, CONTEXTRECORD* context) {
  ULONG tags = 0;
  for (int i = 0; i < 8; ++i) {
    if ((fp.ftw & (1u << i)) == 0) tags |= 3u << (2 * i);
  }
  context->ctx_env[0] = fp.cwd;
  context->ctx_env[1] = fp.swd;
  context->ctx_env[2] = tags;
  context->ctx_env[3] = static_cast<ULONG>(fp.rip);
  context->ctx_env[4] = 0;
  context->ctx_env[5] = static_cast<ULONG>(fp.rdp);
  context->ctx_env[6] = 0;
  for (int i = 0; i < 8; ++i) {
    BYTE* out = context->ctx_fpregs + 10 * i;
    for (int w = 0; w < 4; ++w) {
      out[2 * w] = static_cast<BYTE>(fp._st[i].significand[w]);
      out[2 * w + 1] = static_cast<BYTE>(fp._st[i].significand[w] >> 8);
    }
    out[8] = static_cast<BYTE>(fp._st[i].exponent);
    out[9] = static_cast<BYTE>(fp._st[i].exponent >> 8);
  }
  context->ContextFlags |= CONTEXT_FLOATING_POINT;
}

// The kernel's sigcontext carries SS in its former padding when it says so.
constexpr unsigned long kSigcontextHasSs = 0x2;  // UC_SIGCONTEXT_SS

// The x87 state of the calling thread in the same form (for DosRaiseException):
// FNSAVE gives the 7-word environment with the full tag word and the eight
// registers; FRSTOR puts the state back, which FNSAVE resets.
void SaveFloat(CONTEXTRECORD* context) {
  struct alignas(16) {
    ULONG env[7];
    BYTE registers[80];
  } image;
  static_assert(sizeof image.env + sizeof image.registers == 108);
  asm volatile("fnsave %0\n\tfrstor %0" : "=m"(image));
  for (int i = 0; i < 7; ++i) context->ctx_env[i] = i < 3 ? image.env[i] & 0xFFFF : image.env[i];
  context->ctx_env[4] = 0;  // the selector words, as from the dispatcher
  context->ctx_env[6] = 0;
  for (int i = 0; i < 80; ++i) context->ctx_fpregs[i] = image.registers[i];
  context->ContextFlags |= CONTEXT_FLOATING_POINT;
}
#endif

void FillContext(const ucontext_t* uc, CONTEXTRECORD* context) {
#if defined(__x86_64__)
  const greg_t* r = uc->uc_mcontext.gregs;
  auto reg = [&](int index) { return static_cast<std::uintptr_t>(r[index]); };
  context->ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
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
  std::uintptr_t segments = reg(REG_CSGSFS);  // cs, gs, fs, ss: 16 bits each
  context->ctx_SegCs = segments & 0xFFFF;
  context->ctx_SegGs = (segments >> 16) & 0xFFFF;
  context->ctx_SegFs = (segments >> 32) & 0xFFFF;
  if ((uc->uc_flags & kSigcontextHasSs) != 0) context->ctx_SegSs = (segments >> 48) & 0xFFFF;
  if (uc->uc_mcontext.fpregs != nullptr) FillFloat(*uc->uc_mcontext.fpregs, context);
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
  // Inside a must-complete section an asynchronous signal is only noted; the
  // outermost leave raises it again.
  if (IsAsynchronous(signalNumber) && PlatformHoldBackSignal(signalNumber)) return;
  int savedErrno = errno;
  ++dispatchDepth;
  DeliveryScope delivery;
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

// The raiser's registers: those of the call as getcontext saves them, with the
// raiser's instruction pointer (the return address: its next instruction) and stack
// pointer (as it is once the call returns); EFLAGS and the segment registers read
// directly, the x87 state by FNSAVE. getcontext saves neither RAX nor the flags,
// so RAX is 0.
void CaptureRaiser(std::uintptr_t returnAddress, std::uintptr_t stackPointer, CONTEXTRECORD* context) {
#if defined(__x86_64__)
  ucontext_t uc{};
  if (getcontext(&uc) == 0) {
    uc.uc_mcontext.fpregs = nullptr;  // getcontext's image is not the kernel's form
    FillContext(&uc, context);
  }
  context->ctx_RegEip = returnAddress;
  context->ctx_RegEsp = stackPointer;
  context->ctx_EFlags = static_cast<std::uintptr_t>(__builtin_ia32_readeflags_u64());
  std::uint16_t cs = 0, ss = 0, fs = 0, gs = 0;
  asm volatile("movw %%cs, %0\n\tmovw %%ss, %1\n\tmovw %%fs, %2\n\tmovw %%gs, %3"
               : "=r"(cs), "=r"(ss), "=r"(fs), "=r"(gs));
  context->ctx_SegCs = cs;
  context->ctx_SegSs = ss;
  context->ctx_SegFs = fs;
  context->ctx_SegGs = gs;
  context->ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
  SaveFloat(context);
#else
  context->ctx_RegEip = returnAddress;
  context->ctx_RegEsp = stackPointer;
  context->ContextFlags = CONTEXT_CONTROL;
#endif
}

}  // namespace

bool PlatformDispatcherInstalled() { return dispatcherInstalled.load(std::memory_order_acquire); }

int PlatformDispatchDepth() { return dispatchDepth; }
void PlatformSetDispatchDepth(int depth) { dispatchDepth = depth; }
void PlatformSetDeliveryNumber(std::uint64_t number) { currentDelivery = number; }

std::uint64_t PlatformDeliveryNumber() { return currentDelivery; }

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
    for (int s : kAsynchronousSignals) sigaddset(&action.sa_mask, s);
    for (int s : kFaults) sigaction(s, &action, nullptr);
    for (int s : kAsynchronousSignals) sigaction(s, &action, nullptr);
    dispatcherInstalled.store(true, std::memory_order_release);
    return true;
  }();
  (void)installed;
  PlatformEnsureAlternateStack();
}

APIRET DosRaiseException(EXCEPTIONREPORTRECORD* report) {
  if (report == nullptr) return ERROR_INVALID_PARAMETER;
  CONTEXTRECORD context{};
  CaptureRaiser(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)),
                reinterpret_cast<std::uintptr_t>(__builtin_dwarf_cfa()), &context);
  bool continued = false;
  {
    DeliveryScope delivery;
    continued = WalkChain(report, &context);
  }
  if ((report->fHandlerFlags & EH_NONCONTINUABLE) == 0) return NO_ERROR;
  if (continued) {
    // A non-continuable exception never resumes its raiser, which relies on that
    // (the allocator would hand out a null block). The chain hears of the refused
    // continuation as an exception of its own; then the process ends.
    EXCEPTIONREPORTRECORD refused{};
    refused.ExceptionNum = XCPT_NONCONTINUABLE_EXCEPTION;
    refused.fHandlerFlags = EH_NONCONTINUABLE;
    refused.NestedExceptionReportRecord = report;
    refused.ExceptionAddress = report->ExceptionAddress;
    DeliveryScope delivery;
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

void PlatformBlockAsynchronousSignals() {
  const sigset_t block = AsynchronousSignalSet();
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
}

void PlatformRaiseSignal(int signalNumber) { raise(signalNumber); }

void PlatformExitProcess(int status) { _exit(status); }

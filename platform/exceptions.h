// Exceptions: processor faults and the asynchronous signals reach the program
// through one process-wide dispatcher, which consults the calling thread's chain of
// registration records innermost first. Each record names a handler that either
// continues the search with the next record or continues execution.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Exception numbers.
inline constexpr ULONG XCPT_FATAL_EXCEPTION = 0xC0000000u;
inline constexpr ULONG XCPT_CUSTOMER_CODE = 0x20000000u;
inline constexpr ULONG XCPT_FACILITY_CODE = 0x1FFF0000u;
inline constexpr ULONG XCPT_EXCEPTION_CODE = 0x0000FFFFu;
inline constexpr ULONG XCPT_GUARD_PAGE_VIOLATION = 0x80000001u;
inline constexpr ULONG XCPT_UNABLE_TO_GROW_STACK = 0x80010001u;
inline constexpr ULONG XCPT_DATATYPE_MISALIGNMENT = 0xC000009Eu;
inline constexpr ULONG XCPT_BREAKPOINT = 0xC000009Fu;
inline constexpr ULONG XCPT_SINGLE_STEP = 0xC00000A0u;
inline constexpr ULONG XCPT_ACCESS_VIOLATION = 0xC0000005u;
inline constexpr ULONG XCPT_ILLEGAL_INSTRUCTION = 0xC000001Cu;
inline constexpr ULONG XCPT_FLOAT_DENORMAL_OPERAND = 0xC0000094u;
inline constexpr ULONG XCPT_FLOAT_DIVIDE_BY_ZERO = 0xC0000095u;
inline constexpr ULONG XCPT_FLOAT_INEXACT_RESULT = 0xC0000096u;
inline constexpr ULONG XCPT_FLOAT_INVALID_OPERATION = 0xC0000097u;
inline constexpr ULONG XCPT_FLOAT_OVERFLOW = 0xC0000098u;
inline constexpr ULONG XCPT_FLOAT_STACK_CHECK = 0xC0000099u;
inline constexpr ULONG XCPT_FLOAT_UNDERFLOW = 0xC000009Au;
inline constexpr ULONG XCPT_INTEGER_DIVIDE_BY_ZERO = 0xC000009Bu;
inline constexpr ULONG XCPT_INTEGER_OVERFLOW = 0xC000009Cu;
inline constexpr ULONG XCPT_PRIVILEGED_INSTRUCTION = 0xC000009Du;
inline constexpr ULONG XCPT_IN_PAGE_ERROR = 0xC0000006u;
inline constexpr ULONG XCPT_PROCESS_TERMINATE = 0xC0010001u;
inline constexpr ULONG XCPT_ASYNC_PROCESS_TERMINATE = 0xC0010002u;
inline constexpr ULONG XCPT_NONCONTINUABLE_EXCEPTION = 0xC0000024u;
inline constexpr ULONG XCPT_INVALID_DISPOSITION = 0xC0000025u;
inline constexpr ULONG XCPT_INVALID_LOCK_SEQUENCE = 0xC000001Du;
inline constexpr ULONG XCPT_ARRAY_BOUNDS_EXCEEDED = 0xC0000093u;
inline constexpr ULONG XCPT_B1NPX_ERRATA_02 = 0xC0010004u;
inline constexpr ULONG XCPT_UNWIND = 0xC0000026u;
inline constexpr ULONG XCPT_BAD_STACK = 0xC0000027u;
inline constexpr ULONG XCPT_INVALID_UNWIND_TARGET = 0xC0000028u;
inline constexpr ULONG XCPT_SIGNAL = 0xC0010003u;
inline constexpr ULONG XCPT_LANGUAGE_THROW = 0x00020000u;
inline constexpr ULONG XCPT_OUT_OF_MEMORY = 0xC004FFFFu;

// First parameter of XCPT_SIGNAL: which signal arrived.
inline constexpr ULONG XCPT_SIGNAL_INTR = 1;      // SIGINT
inline constexpr ULONG XCPT_SIGNAL_KILLPROC = 3;  // SIGTERM, SIGHUP
inline constexpr ULONG XCPT_SIGNAL_BREAK = 4;     // SIGQUIT

// Handler flags of a report record.
inline constexpr ULONG EH_NONCONTINUABLE = 0x1;

// Handler dispositions.
inline constexpr ULONG XCPT_CONTINUE_SEARCH = 0x00000000u;
inline constexpr ULONG XCPT_CONTINUE_EXECUTION = 0xFFFFFFFFu;

inline constexpr ULONG EXCEPTION_MAXIMUM_PARAMETERS = 4;

// What happened. For an access violation, parameter 0 is 1 for a write, 0 for a
// read, 0xFFFFFFFF when unknown, parameter 1 the faulting address; for a signal,
// parameter 0 is one of the XCPT_SIGNAL_ values.
struct EXCEPTIONREPORTRECORD {
  ULONG ExceptionNum;
  ULONG fHandlerFlags;
  EXCEPTIONREPORTRECORD* NestedExceptionReportRecord;
  void* ExceptionAddress;
  ULONG cParameters;
  std::uintptr_t ExceptionInfo[EXCEPTION_MAXIMUM_PARAMETERS];
};

// The thread's registers at the exception, in the slots of a 32-bit processor.
// On x86-64 Linux each slot holds the 64-bit register of the same role from the
// signal's ucontext (ctx_RegEax = RAX, ctx_RegEip = RIP, ctx_RegEsp = RSP, ...);
// a report writes their low 32 bits. CS and EFLAGS are the frame's; FS, GS and
// SS are the frame's where it carries them (SS only when the kernel says so),
// else 0; DS and ES have no Linux value and are 0. The floating-point area is the
// x87 state in the 7-word environment form (control, status and tag word, where
// the saved abridged tag byte is expanded to 11 for an empty register and 00 for
// the others; the instruction and operand pointers' low 32 bits; the two selector
// words 0), then ST(0) to ST(7) of 10 bytes each. ContextFlags says which groups
// are filled.
inline constexpr ULONG CONTEXT_CONTROL = 0x1;         // EBP, EIP, CS, EFLAGS, ESP, SS
inline constexpr ULONG CONTEXT_INTEGER = 0x2;         // EDI, ESI, EAX, EBX, ECX, EDX
inline constexpr ULONG CONTEXT_SEGMENTS = 0x4;        // GS, FS, ES, DS
inline constexpr ULONG CONTEXT_FLOATING_POINT = 0x8;  // ctx_env, ctx_fpregs

struct CONTEXTRECORD {
  ULONG ContextFlags;
  ULONG ctx_env[7];
  BYTE ctx_fpregs[80];
  std::uintptr_t ctx_SegGs;
  std::uintptr_t ctx_SegFs;
  std::uintptr_t ctx_SegEs;
  std::uintptr_t ctx_SegDs;
  std::uintptr_t ctx_RegEdi;
  std::uintptr_t ctx_RegEsi;
  std::uintptr_t ctx_RegEax;
  std::uintptr_t ctx_RegEbx;
  std::uintptr_t ctx_RegEcx;
  std::uintptr_t ctx_RegEdx;
  std::uintptr_t ctx_RegEbp;
  std::uintptr_t ctx_RegEip;
  std::uintptr_t ctx_SegCs;
  std::uintptr_t ctx_EFlags;
  std::uintptr_t ctx_RegEsp;
  std::uintptr_t ctx_SegSs;
};

struct EXCEPTIONREGISTRATIONRECORD;

// A record's handler: returns XCPT_CONTINUE_SEARCH or XCPT_CONTINUE_EXECUTION.
using PlatformExceptionHandler = ULONG (*)(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* registration,
                                           CONTEXTRECORD* context);

// One element of a thread's chain. Records live in their owners' stack frames and
// link through prev_structure (innermost first; null ends the chain).
struct EXCEPTIONREGISTRATIONRECORD {
  EXCEPTIONREGISTRATIONRECORD* prev_structure;
  PlatformExceptionHandler ExceptionHandler;
};

// Links a filled record at the head of the calling thread's chain. Always
// NO_ERROR (ERROR_INVALID_PARAMETER for null).
APIRET DosSetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* record);

// Unlinks the record from the calling thread's chain (normally the head; a record
// further out is unlinked from its place). ERROR_INVALID_PARAMETER (87) when the
// record is not on the chain.
APIRET DosUnsetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* record);

// The head of the calling thread's chain (null when empty), and setting it
// directly: recovery guards drop the records of the frames a jump left.
EXCEPTIONREGISTRATIONRECORD* PlatformChainHead();
void PlatformSetChainHead(EXCEPTIONREGISTRATIONRECORD* head);

// Installs the process-wide dispatcher (SA_SIGINFO | SA_ONSTACK) for SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGINT, SIGTERM, SIGQUIT and SIGHUP, and gives
// the calling thread an alternate signal stack. Idempotent. The program's main
// calls it first thing; tests call it (after the sanitizers have set up theirs).
//
// The dispatcher maps the signal to an exception number and walks the faulting
// thread's chain innermost first. When every record continues the search: a
// processor fault ends the process the system's way (default action, re-raised);
// an asynchronous signal goes to the program's handler of that signal when one is
// set, else it has its default effect.
void PlatformInstallDispatcher();

// True while the calling thread runs inside the dispatcher.
bool PlatformInDispatcher();

// The identity of the delivery whose consultation of the chain is under way on
// the calling thread, 0 outside any. Every entry of the dispatcher and every
// DosRaiseException gives its delivery a new number of the thread's (a nested
// delivery inside a handler counts as a new one; the outer number is back when it
// ends), so the records of one delivery all see the same number. Async-signal-safe.
std::uint64_t PlatformDeliveryNumber();

// Dispatches a report record on the calling thread's chain as the dispatcher does,
// with a context record of the raiser's registers: those of the call, with the
// raiser's instruction pointer (its next instruction) and stack pointer, EFLAGS,
// the segment registers and the x87 state (RAX is not kept: 0); the report record
// is passed as the raiser filled it. For a continuable exception
// it returns NO_ERROR, whether a record continued execution or every record
// continued the search. A non-continuable exception (EH_NONCONTINUABLE) never
// returns: passed on by every record it ends the process with abort(); a record
// that continues execution instead makes the chain see
// XCPT_NONCONTINUABLE_EXCEPTION (nested record: the original; a delivery of its
// own) and then the process ends with abort() as well. A record may still leave by
// a jump (recovery guards). ERROR_INVALID_PARAMETER (87) for null.
APIRET DosRaiseException(EXCEPTIONREPORTRECORD* report);

// The program's own handling of an asynchronous signal that every record passed
// on. The handler runs inside the dispatcher (keep it async-signal-safe).
inline constexpr int PLATFORM_SIGHUP = 1;
inline constexpr int PLATFORM_SIGINT = 2;
inline constexpr int PLATFORM_SIGQUIT = 3;
inline constexpr int PLATFORM_SIGTERM = 15;
// Signals that end a process after a processor fault (the status of a child).
inline constexpr int PLATFORM_SIGILL = 4;
inline constexpr int PLATFORM_SIGTRAP = 5;
inline constexpr int PLATFORM_SIGABRT = 6;
inline constexpr int PLATFORM_SIGBUS = 7;
inline constexpr int PLATFORM_SIGFPE = 8;
inline constexpr int PLATFORM_SIGSEGV = 11;
inline constexpr int PLATFORM_SIGPIPE = 13;
using PlatformSignalHandler = void (*)(int signalNumber);

// Sets the handler for one of the four PLATFORM_SIG values (null: default effect
// again) and returns the previous one; other signal numbers change nothing and
// return null.
PlatformSignalHandler PlatformSetProgramSignalHandler(int signalNumber, PlatformSignalHandler handler);

// Ignores SIGPIPE: a write to a closed pipe fails with an error instead.
void PlatformIgnoreBrokenPipe();

// Blocks the asynchronous signals (SIGINT, SIGTERM, SIGQUIT, SIGHUP) on the calling
// thread for the rest of the process: one that comes later stays pending and the
// process ends without it, so it can land in no exit-time code. For the first
// thread once the program has nothing left for its handler to do; must-complete
// sections entered afterwards keep them blocked.
void PlatformBlockAsynchronousSignals();

// Sends the signal to the calling thread. Async-signal-safe.
void PlatformRaiseSignal(int signalNumber);

// Ends the process at once with the status (no exit handlers, no flushing).
[[noreturn]] void PlatformExitProcess(int status);

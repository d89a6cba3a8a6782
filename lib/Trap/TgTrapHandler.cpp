// The trap handler's decision for one record. It runs inside the dispatcher (a
// signal handler) or under DosRaiseException, and uses only async-signal-safe
// services: the trap lock's request and release, must-complete sections, sleep,
// and those of the trap report (TgTrapReport.h).
#include "lib/Trap/CTrapFrame.h"
#include "lib/Trap/TgFindArgWord.h"
#include "lib/Trap/TgTrapLock.h"
#include "lib/Trap/TgTrapReport.h"
#include "platform/info.h"
#include "platform/mustcomplete.h"

namespace {
constexpr ULONG kTrapLockWaitMs = 10000;
constexpr ULONG kBreakpointPauseMs = 1000;
}  // namespace

ULONG TgTrapHandler(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* registration, CONTEXTRECORD* context) {
  auto* frame = static_cast<CTrapFrame*>(registration);
  // After the time-out the handler goes on without the lock.
  TgRequestTrapLock(kTrapLockWaitMs);
  const ULONG code = report->ExceptionNum;
  bool acts = false;
  TgTrapCallback callback = nullptr;
  {
    PlatformMustCompleteSection section;
    acts = frame->Acts(code);
    if (code == XCPT_SIGNAL && !acts) acts = TgFindArgWord(TgArgumentText(), "/ExcSignal") == 1;
    if (acts) callback = frame->Callback();
    // The trap report; the event then goes on to the next record.
    if (acts && callback == nullptr) TgWriteTrapReport(report, frame, context);
  }
  // The section is left before the callback: it may jump away instead of
  // returning, over this frame, which therefore holds no object with a destructor.
  if (callback != nullptr) {
    LONG result = callback(report, frame->Value(3), frame->Value(4));
    TgReleaseTrapLock();
    return result == 0 ? XCPT_CONTINUE_EXECUTION : XCPT_CONTINUE_SEARCH;
  }
  TgReleaseTrapLock();
  if (!acts && code == XCPT_BREAKPOINT) {
    PlatformSleepMs(kBreakpointPauseMs);
    return XCPT_CONTINUE_EXECUTION;
  }
  return XCPT_CONTINUE_SEARCH;
}

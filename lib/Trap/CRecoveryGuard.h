// Recovery guard: a catching record whose callback jumps back to a resume point,
// so that a processor fault in the guarded statements returns control to the
// guarding function instead of ending the process.
//
//   CRecoveryGuard guard;
//   if (TG_RECOVERY_POINT(guard) == 0) {
//     ...guarded statements...
//   } else {
//     ...a fault happened; guard.Caught() tells which...
//   }
//
// On the way back the guard restores what the jump skipped: the thread's chain of
// records (the records of the frames left behind are dropped), its must-complete
// level and signal mask, its cancellation state, and the trap lock the handler
// took for the callback. Objects of the guarded statements are not destroyed.
#pragma once

#include "lib/Trap/CTrapFrame.h"
#include "platform/jump.h"

class CRecoveryGuard {
public:
  CRecoveryGuard();
  CRecoveryGuard(const CRecoveryGuard&) = delete;
  CRecoveryGuard& operator=(const CRecoveryGuard&) = delete;

  PlatformJumpBuffer& ResumePoint() { return m_resume; }
  // The exception that brought control back (zeros before).
  const EXCEPTIONREPORTRECORD& Caught() const { return m_caught; }
  // The guard's record, e.g. to change which exceptions it catches.
  CTrapFrame& Frame() { return m_frame; }

private:
  static LONG JumpBack(EXCEPTIONREPORTRECORD* report, std::uintptr_t guard, std::uintptr_t);

  PlatformJumpBuffer m_resume;
  EXCEPTIONREPORTRECORD m_caught{};
  PlatformThreadState m_state{};
  CTrapFrame m_frame;  // last: linked once the rest of the guard exists
};

// 0 when the resume point is set, non-zero when a fault brought control back.
#define TG_RECOVERY_POINT(guard) PLATFORM_SET_RESUME_POINT((guard).ResumePoint())

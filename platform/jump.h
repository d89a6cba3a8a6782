// Non-local jumps for recovery guards, and the thread state a jump has to put back:
// the record chain, the must-complete level (the signal mask is restored by the
// jump itself), the cancellation state, and the dispatcher's nesting and delivery.
#pragma once

#include <setjmp.h>

#include <cstdint>

#include "platform/exceptions.h"
#include "platform/types.h"

struct PlatformJumpBuffer {
  sigjmp_buf env;
};

// Saves the resume point with the signal mask; 0 when saved, the jump's value
// when control comes back. Must be used in the frame that stays active
// (a macro, since the saving function may not return before the jump).
#define PLATFORM_SET_RESUME_POINT(buffer) sigsetjmp((buffer).env, 1)

// Jumps back to the resume point (value 0 is delivered as 1). Async-signal-safe.
[[noreturn]] void PlatformJump(PlatformJumpBuffer& buffer, int value);

struct PlatformThreadState {
  EXCEPTIONREGISTRATIONRECORD* chainHead;
  ULONG mustCompleteDepth;
  int cancelState;
  int dispatchDepth;             // how deep the thread was inside the dispatcher
  std::uint64_t deliveryNumber;  // the delivery under way then (0: none)
};

// The calling thread's state now.
PlatformThreadState PlatformSaveThreadState();

// Puts back the state saved before. Async-signal-safe (the cancellation state is
// written only when it differs).
void PlatformRestoreThreadState(const PlatformThreadState& state);

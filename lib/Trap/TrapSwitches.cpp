// The switch table of the registration records.
#include "lib/Trap/TrapSwitches.h"

#include "platform/exceptions.h"

namespace {

// Maps an exception code to the index of its switch bit by searching a constant table of byte and
// bit positions. The two parts combine as byte * 8 + bit, and a code without an entry gets one
// shared fallback index, so each lookup yields a usable position.
struct SwitchPosition {
  ULONG code;
  unsigned char byte;
  unsigned char bit;
};

// Two positions are left out on purpose: byte 0 bit 0 is the values flag, and byte 4 bit 5 is the
// fallback switch.
constexpr SwitchPosition kSwitches[] = {
    {XCPT_FATAL_EXCEPTION, 0, 1},
    {XCPT_CUSTOMER_CODE, 0, 2},
    {XCPT_FACILITY_CODE, 0, 3},
    {XCPT_EXCEPTION_CODE, 0, 4},
    {XCPT_SIGNAL_INTR, 0, 5},
    {XCPT_SIGNAL_KILLPROC, 0, 6},
    {XCPT_SIGNAL_BREAK, 0, 7},
    {XCPT_GUARD_PAGE_VIOLATION, 1, 0},
    {XCPT_UNABLE_TO_GROW_STACK, 1, 1},
    {XCPT_DATATYPE_MISALIGNMENT, 1, 2},
    {XCPT_BREAKPOINT, 1, 3},
    {XCPT_SINGLE_STEP, 1, 4},
    {XCPT_ACCESS_VIOLATION, 1, 5},
    {XCPT_ILLEGAL_INSTRUCTION, 1, 6},
    {XCPT_FLOAT_DENORMAL_OPERAND, 1, 7},
    {XCPT_FLOAT_DIVIDE_BY_ZERO, 2, 0},
    {XCPT_FLOAT_INEXACT_RESULT, 2, 1},
    {XCPT_FLOAT_INVALID_OPERATION, 2, 2},
    {XCPT_FLOAT_OVERFLOW, 2, 3},
    {XCPT_FLOAT_STACK_CHECK, 2, 4},
    {XCPT_FLOAT_UNDERFLOW, 2, 5},
    {XCPT_INTEGER_DIVIDE_BY_ZERO, 2, 6},
    {XCPT_INTEGER_OVERFLOW, 2, 7},
    {XCPT_PRIVILEGED_INSTRUCTION, 3, 0},
    {XCPT_IN_PAGE_ERROR, 3, 1},
    {XCPT_PROCESS_TERMINATE, 3, 2},
    {XCPT_ASYNC_PROCESS_TERMINATE, 3, 3},
    {XCPT_NONCONTINUABLE_EXCEPTION, 3, 4},
    {XCPT_INVALID_DISPOSITION, 3, 5},
    {XCPT_INVALID_LOCK_SEQUENCE, 3, 6},
    {XCPT_ARRAY_BOUNDS_EXCEEDED, 3, 7},
    {XCPT_B1NPX_ERRATA_02, 4, 0},
    {XCPT_UNWIND, 4, 1},
    {XCPT_BAD_STACK, 4, 2},
    {XCPT_INVALID_UNWIND_TARGET, 4, 3},
    {XCPT_SIGNAL, 4, 4},
    {XCPT_LANGUAGE_THROW, 4, 6},
    {XCPT_OUT_OF_MEMORY, 4, 7},
};

// Index 37, the one free place in byte 4 between XCPT_SIGNAL and XCPT_LANGUAGE_THROW.
constexpr std::size_t kAnyOther = 4 * 8 + 5;

}  // namespace

// XCPT_ACCESS_VIOLATION, at byte 1 bit 5, gives 13.
std::size_t TgTrapSwitchIndex(ULONG exceptionCode) {
  for (const SwitchPosition& s : kSwitches) {
    if (s.code == exceptionCode) return static_cast<std::size_t>(s.byte) * 8 + s.bit;
  }
  return kAnyOther;
}

// The process exit list: routines that run when the process ends without
// destroying its static objects.
//
// Linux form: a routine still listed runs
//  - at quick_exit (registered with at_quick_exit),
//  - at exit, at the point where the C library runs what was registered with
//    atexit when the first routine was added; static objects built before that
//    point are destroyed after it, those built later before it, so a routine that
//    such an object removes in its destructor does not run at a normal end,
//  - when PlatformRunExitList is called (ends that the program brings about by
//    itself without the C library's exit handling).
// Never at _exit or when a signal ends the process. The list runs at most once
// per process, on the thread that ends it, routines in ascending order of their
// order byte and, within one order, in the order of addition.
#pragma once

#include "platform/types.h"

// Function codes of DosExitList (low byte of the order code).
inline constexpr ULONG EXLST_ADD = 1;  // high byte of the low word: the order (0..255)
inline constexpr ULONG EXLST_REMOVE = 2;
inline constexpr ULONG EXLST_EXIT = 3;  // a running routine says it has finished

// Termination codes handed to a routine.
inline constexpr ULONG TC_EXIT = 0;
inline constexpr ULONG TC_HARDERROR = 1;
inline constexpr ULONG TC_TRAP = 2;
inline constexpr ULONG TC_KILLPROCESS = 3;

using PFNEXITLIST = void (*)(ULONG terminationCode);

// EXLST_ADD: lists the routine (once; adding it again only changes its order).
// EXLST_REMOVE: takes it out; ERROR_INVALID_FUNCTION (1) when it is not listed.
// EXLST_EXIT: NO_ERROR while the list runs, ERROR_INVALID_FUNCTION otherwise.
// ERROR_INVALID_PARAMETER (87) for a null routine with ADD or REMOVE or an
// unknown code; ERROR_NOT_ENOUGH_MEMORY (8) when the list (64 routines) is full.
APIRET DosExitList(ULONG orderCode, PFNEXITLIST routine);

// Runs the listed routines now with the termination code (see above).
void PlatformRunExitList(ULONG terminationCode);

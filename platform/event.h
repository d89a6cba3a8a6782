// Event semaphores of this process: manual reset, so a posted event stays posted
// and releases every waiter until it is reset.
//
// A wait is one of the blocking calls at which a library thread that another
// thread ends (DosKillThread) actually ends, unless it is inside a must-complete
// section (see platform/thread.h).
#pragma once

#include <cstdint>

#include "platform/types.h"

using HEV = std::uintptr_t;

inline constexpr ULONG DC_SEM_SHARED = 0x01;  // accepted and ignored: one process only

inline constexpr APIRET ERROR_TOO_MANY_POSTS = 298;
inline constexpr APIRET ERROR_ALREADY_POSTED = 299;
inline constexpr APIRET ERROR_SEM_BUSY = 301;

// Creates an unnamed event, posted or reset, and stores its handle. Names are not
// supported: a non-empty name gives ERROR_INVALID_PARAMETER (87), as does a null
// handle pointer. ERROR_TOO_MANY_SEMAPHORES (100) when the table is full.
APIRET DosCreateEventSem(PCSZ name, HEV* handle, ULONG attributes, bool posted);

// Posts the event and wakes all its waiters. ERROR_ALREADY_POSTED (299) when it
// was posted already (it stays posted); ERROR_INVALID_HANDLE (6) for a bad handle.
APIRET DosPostEventSem(HEV handle);

// Resets the event and stores in *postCount (may be null) how often it was posted
// since the last reset. ERROR_ALREADY_RESET (300) when it was not posted.
APIRET DosResetEventSem(HEV handle, ULONG* postCount);

// The post count since the last reset (0 = reset).
APIRET DosQueryEventSem(HEV handle, ULONG* postCount);

// Waits until the event is posted, at most timeoutMs (SEM_INDEFINITE_WAIT = no
// limit, 0 = test only). NO_ERROR when posted; ERROR_TIMEOUT (640);
// ERROR_INVALID_HANDLE (6) for a bad handle or when the event is closed meanwhile.
// On a library thread whose end was requested this call does not return: the
// thread ends here (outside must-complete sections), even when the event is posted.
APIRET DosWaitEventSem(HEV handle, ULONG timeoutMs);

// Closes the event; the handle is invalid afterwards. ERROR_SEM_BUSY (301) while a
// thread waits for it (nothing changes then); ERROR_INVALID_HANDLE (6).
APIRET DosCloseEventSem(HEV handle);

// The trap lock: one recursive mutex that serialises the trap handler's work across
// threads. It is created by static initialisation, before main runs, and closed
// at static termination.
#pragma once

#include "platform/types.h"

// Requests the lock, waiting at most timeoutMs; the platform's result code.
APIRET TgRequestTrapLock(ULONG timeoutMs);
// Releases one level; releasing a lock the caller does not hold has no effect.
void TgReleaseTrapLock();

// Mutex semaphores of this process: recursive for their owner, robust (a mutex
// whose owner thread ended while holding it is reported once with
// ERROR_SEM_OWNER_DIED), timed requests on the monotonic clock.
#pragma once

#include <cstdint>

#include "platform/types.h"

using HMTX = std::uintptr_t;

// Creates a mutex and stores its handle. name may be null (anonymous) or a name
// that DosOpenMutexSem finds within this process (at most 63 bytes, else
// ERROR_INVALID_PARAMETER (87); a name in use gives ERROR_DUPLICATE_NAME (285)).
// attributes are accepted and ignored. initiallyOwned: the caller owns it at once.
// ERROR_TOO_MANY_SEMAPHORES (100) when the table is full.
APIRET DosCreateMutexSem(PCSZ name, HMTX* handle, ULONG attributes, bool initiallyOwned);

// Opens a mutex of this process by name (name not null) or checks the handle in
// *handle (name null); each successful open needs its own close. A handle this
// process did not create - a mutex of another process - gives
// ERROR_INVALID_HANDLE (6); an unknown name gives ERROR_SEM_NOT_FOUND (187).
APIRET DosOpenMutexSem(PCSZ name, HMTX* handle);

// Obtains the mutex, waiting at most timeoutMs (SEM_INDEFINITE_WAIT = no limit,
// 0 = do not wait). Recursive: the owner gets it again at once. Results:
// NO_ERROR; ERROR_TIMEOUT (640); ERROR_INVALID_HANDLE (6); ERROR_SEM_OWNER_DIED
// (105) when the previous owner ended holding it - the mutex has then been made
// consistent and released again, so the caller does not own it.
APIRET DosRequestMutexSem(HMTX handle, ULONG timeoutMs);

// Releases one level of the caller's ownership (also after the handle was
// closed, so waiters are not stranded). ERROR_NOT_OWNER (288) when the caller does
// not own it, ERROR_INVALID_HANDLE (6) for a bad handle.
APIRET DosReleaseMutexSem(HMTX handle);

// Closes one open of the handle; the last close retires it, after which the handle
// gives ERROR_INVALID_HANDLE, also to threads still waiting for it. A retired
// mutex is destroyed only once nobody holds it or waits for it.
// ERROR_INVALID_HANDLE (6) for a bad handle.
APIRET DosCloseMutexSem(HMTX handle);

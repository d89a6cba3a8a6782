// Mutex semaphores of this process: recursive for their owner, timed requests on
// the monotonic clock, and a mutex whose owner thread ended while holding it is
// reported once with ERROR_SEM_OWNER_DIED.
//
// A request that has to wait is one of the blocking calls at which a library
// thread that another thread ends (DosKillThread) actually ends, unless it is
// inside a must-complete section (see platform/thread.h). For that the wait is
// the layer's own - the slot's lock and a condition variable of the waiting
// thread's own, which the end request wakes without waking the other waiters -
// and not a wait inside a pthread mutex, which nothing could wake.
#pragma once

#include <cstdint>

#include "platform/types.h"

using HMTX = std::uintptr_t;

// Creates a mutex and stores its handle. name may be null (anonymous) or a name
// that DosOpenMutexSem finds within this process (at most 63 bytes, else
// ERROR_INVALID_PARAMETER (87); a name in use gives ERROR_DUPLICATE_NAME (285)).
// attributes are accepted and ignored. initiallyOwned: the caller owns it at once.
// The table has room for 8192 mutexes: one start mutex for every thread number
// and as many again for everything else. ERROR_TOO_MANY_SEMAPHORES (100) when it
// is full.
APIRET DosCreateMutexSem(PCSZ name, HMTX* handle, ULONG attributes, bool initiallyOwned);

// Opens a mutex of this process by name (name not null) or checks the handle in
// *handle (name null); each successful open needs its own close. A handle this
// process did not create - a mutex of another process - gives
// ERROR_INVALID_HANDLE (6); an unknown name gives ERROR_SEM_NOT_FOUND (187).
APIRET DosOpenMutexSem(PCSZ name, HMTX* handle);

// Obtains the mutex, waiting at most timeoutMs (SEM_INDEFINITE_WAIT = no limit,
// 0 = do not wait). Recursive: the owner gets it again at once. Results:
// NO_ERROR; ERROR_TIMEOUT (640); ERROR_INVALID_HANDLE (6), also when the mutex is
// closed while the caller waits; ERROR_SEM_OWNER_DIED (105) when the previous
// owner ended holding it - the mutex is free again then, the caller does not own
// it, and the next request obtains it as usual.
// With a time-out other than 0, on a library thread whose end was requested this
// call does not return: the thread ends here (outside must-complete sections and
// the exception dispatcher; inside the dispatcher a wait looks for the mutex
// every millisecond instead of sleeping on a condition variable).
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

// Gives up every mutex the calling thread still owns, as its end does: each one
// is free at once and answers its next request with ERROR_SEM_OWNER_DIED. Every
// thread that ever owned a mutex does this by itself when it exits; a library
// thread does it earlier, before its end is reported anywhere, so that a thread
// reported gone holds nothing.
void PlatformAbandonMutexes();

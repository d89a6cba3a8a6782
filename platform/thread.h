// Library threads: start, end from outside, wait for the end, sleep.
//
// Threads started here are detached POSIX threads. Each gets its thread number
// (platform/process.h) before DosCreateThread returns, runs with the asynchronous
// signals blocked (they belong to the first thread) and is listed in this layer's
// own table by number, which answers "ended / running / no such thread".
//
// Ending a thread from outside is cooperative: DosKillThread marks the thread and
// wakes it. The mark takes effect only inside this layer's blocking calls - event
// wait (platform/event.h), mutex wait (platform/mutex.h), read (DosRead,
// platform/file.h) and DosSleep - and never while the thread is inside a
// must-complete section or inside the exception dispatcher (a signal handler).
// There the thread ends by pthread_exit: its stack unwinds to its entry, so
// destructors on the way run, and the thread's end handling runs on the thread
// itself. No noexcept function may lie between such a blocking call and the
// thread function; every catch (...) on the way must rethrow.
//
// How each wait is woken: event waits, mutex waits and sleeps wait on a condition
// variable of the waiting thread's own (an event or mutex wait lists its own with
// the object, whose posts and releases signal each listed waiter), which
// DosKillThread signals through the wake-up the waiting thread registered
// (PlatformSetWakeup). So an end wakes only the thread that is ended: ending N
// threads that wait on one object costs N wake-ups, not N for each end. A read
// waits in poll() on the file and on the thread's wake-up descriptor (an eventfd
// that DosKillThread writes) before each read() that could block. A signal of the
// layer's own that interrupts the read with EINTR was the other way, and it was
// not taken: a signal that comes just before the thread enters read() is lost,
// and closing that gap needs a poll with a signal mask anyway; the signal would
// also break off whatever else the thread blocks in, code outside this layer that
// does not retry on EINTR included; and it would have to share the thread's
// signal handling with the exception dispatcher and the sanitizers. The
// descriptor is made on a library thread's first DosRead outside must-complete
// sections and the dispatcher, whatever the file (few threads read, and
// descriptors are limited), and closed when the thread ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

using TID = ULONG;
using PFNTHREAD = void (*)(std::uintptr_t parameter);

inline constexpr ULONG CREATE_READY = 0;
inline constexpr ULONG CREATE_SUSPENDED = 1;  // not supported: ERROR_INVALID_PARAMETER
inline constexpr ULONG STACK_SPARSE = 0;
inline constexpr ULONG STACK_COMMITTED = 2;  // accepted; stacks are always usable

inline constexpr ULONG DCWW_WAIT = 0;
inline constexpr ULONG DCWW_NOWAIT = 1;

inline constexpr APIRET ERROR_MAX_THRDS_REACHED = 164;

// How a library thread is ending, as reported to its end handling.
inline constexpr ULONG PLATFORM_THREAD_END_SELF = 0xC0010001u;    // it called PlatformExitThread
inline constexpr ULONG PLATFORM_THREAD_END_KILLED = 0xC0010002u;  // another thread ended it

// The stack a thread gets for a requested size: at least 256 KiB (more under the
// sanitizers), rounded up to whole pages.
std::size_t PlatformThreadStackSize(ULONG requested);

// Starts fn(parameter) on a new thread and stores its number in *tid. Returns
// NO_ERROR, ERROR_INVALID_PARAMETER (87) for a null tid or fn or CREATE_SUSPENDED,
// ERROR_NOT_ENOUGH_MEMORY (8) or ERROR_MAX_THRDS_REACHED (164) when the system or
// the thread numbers run out (*tid unchanged then).
APIRET DosCreateThread(TID* tid, PFNTHREAD fn, std::uintptr_t parameter, ULONG flags, ULONG stackSize);

// Asks a library thread to end (see above) and returns at once: NO_ERROR when the
// request was placed or the thread has ended already; ERROR_INVALID_THREADID (309)
// for a number that is no running library thread, and for the calling thread.
APIRET DosKillThread(TID tid);

// Tests (DCWW_NOWAIT) or waits (DCWW_WAIT) for the end of a library thread:
// NO_ERROR when it has ended (reported once; the number is then unknown),
// ERROR_THREAD_NOT_TERMINATED (294) while it runs (NOWAIT only),
// ERROR_INVALID_THREADID (309) for no such thread or the calling thread.
// ERROR_INVALID_PARAMETER (87) for a null tid or another option.
APIRET DosWaitThread(TID* tid, ULONG option);

// Waits at most timeoutMs for a library thread to end (returns at once when it
// has ended or is unknown). Nothing is reported; DosWaitThread tells the outcome.
void PlatformAwaitThreadEnd(TID tid, ULONG timeoutMs);

// Puts the calling thread into the idle-time class (SCHED_IDLE): it runs only when
// nothing else wants the processor. NO_ERROR or ERROR_ACCESS_DENIED (5).
APIRET PlatformSetThreadIdle();

// Sleeps timeoutMs milliseconds; 0 yields the processor once. On a library thread
// whose end was requested it does not return (outside must-complete sections).
APIRET DosSleep(ULONG timeoutMs);

// Ends the calling library thread: its stack unwinds to its entry, its end
// handling sees PLATFORM_THREAD_END_SELF. On a thread this layer did not start it ends
// that thread through pthread_exit all the same.
[[noreturn]] void PlatformExitThread();

// On a library thread that is ending (its stack unwinding to the entry):
// PLATFORM_THREAD_END_SELF or PLATFORM_THREAD_END_KILLED; otherwise 0.
ULONG PlatformThreadEndNotice();

// For this layer's blocking calls ------------------------------------------------

// True when the calling thread is a library thread whose end was requested, that is
// not ending already and is in no must-complete section.
bool PlatformThreadEndPending();

// Ends the calling thread because its end was requested (PLATFORM_THREAD_END_KILLED).
[[noreturn]] void PlatformThreadEndNow();

// For DosRead, before each read() that could block: on a library thread that may
// be ended here, waits until the descriptor has something to read (data, its end
// or an error) and ends the thread instead when its end is requested before or
// meanwhile. Returns at once on other threads, and inside must-complete sections
// and the dispatcher, where the read itself waits as usual. Async-signal-safe.
void PlatformAwaitReadable(int fd);

// While a library thread blocks, DosKillThread calls wake(argument) after placing
// its request, so that the blocked call looks at it. wake runs on the killing
// thread under this layer's table lock: it may only take the lock of the object
// waited for (never held by the blocked thread while it sets or clears this).
using PlatformWakeFn = void (*)(std::uintptr_t argument);
void PlatformSetWakeup(PlatformWakeFn wake, std::uintptr_t argument);
void PlatformClearWakeup();

// The wake-up of one wait: set by the constructor, cleared by the destructor,
// also when the thread ends inside the wait. The lock of the object waited for
// must not be held while either runs.
class PlatformWakeupWhileWaiting {
public:
  PlatformWakeupWhileWaiting(PlatformWakeFn wake, std::uintptr_t argument) { PlatformSetWakeup(wake, argument); }
  ~PlatformWakeupWhileWaiting() { PlatformClearWakeup(); }
  PlatformWakeupWhileWaiting(const PlatformWakeupWhileWaiting&) = delete;
  PlatformWakeupWhileWaiting& operator=(const PlatformWakeupWhileWaiting&) = delete;
};

// Thread start and end of the library. Every thread started here runs through
// _TgThread, which takes over its start block in a handshake with the creator,
// installs the termination handler that runs the thread's clean-up list when the
// thread ends (by returning or because another thread ends it), calls the thread
// function with its 0 to 7 pointer-sized arguments and ends the thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "lib/Thread/TgCleanup.h"
#include "platform/event.h"
#include "platform/mutex.h"
#include "platform/types.h"

inline constexpr std::size_t kTgMaxThreadArguments = 7;

namespace tg_thread_detail {
template <std::size_t, class T>
using Repeat = T;
template <class Indexes>
struct FunctionOf;
template <std::size_t... I>
struct FunctionOf<std::index_sequence<I...>> {
  using type = void (*)(Repeat<I, std::uintptr_t>...);
};
}  // namespace tg_thread_detail

// A thread function with N pointer-sized arguments.
template <std::size_t N>
using TgThreadFunction = typename tg_thread_detail::FunctionOf<std::make_index_sequence<N>>::type;

// The thread function as it is stored; it is called back through its own type.
using TgAnyThreadFunction = void (*)();

// The start block handed from the creator to the new thread. The creator fills it
// in its own frame; the thread keeps a copy for its whole life, which is also the
// data of its termination entry.
struct SThreadStart {
  TgAnyThreadFunction function;
  ULONG argumentCount;  // 0 to 7
  std::uintptr_t arguments[kTgMaxThreadArguments];
  ULONG* tidVariable;  // the caller's thread-number variable, or null
  ULONG thread;        // the new thread's number
  HEV startEvent;
  HMTX startMutex;
};

// Starts function(arguments...) on a new library thread with at least stackSize
// bytes of stack. Returns the new thread's number, also stored in *tidVariable when
// that is given; 0 when the thread cannot be created or more than seven arguments
// are given (nothing is started then and *tidVariable is unchanged). The variable
// is set to 0 when the thread ends, by the ending thread itself once it has
// released what it held: read it with TgReadThreadVariable while the thread may
// run.
ULONG _TgCreateThread(ULONG* tidVariable, TgAnyThreadFunction function, ULONG stackSize,
                      std::span<const std::uintptr_t> arguments);

// Typed form: the function's arity is the number of values (at most seven).
template <class... Values>
  requires(sizeof...(Values) <= kTgMaxThreadArguments && (std::convertible_to<Values, std::uintptr_t> && ...))
ULONG TgCreateThread(ULONG* tidVariable, TgThreadFunction<sizeof...(Values)> function, ULONG stackSize,
                     Values... values) {
  const std::uintptr_t arguments[sizeof...(Values) + 1] = {static_cast<std::uintptr_t>(values)..., 0};
  return _TgCreateThread(tidVariable, reinterpret_cast<TgAnyThreadFunction>(function), stackSize,
                         std::span<const std::uintptr_t>(arguments, sizeof...(Values)));
}

// Reads a thread-number variable handed to TgCreateThread, atomically (the
// ending thread writes it). 0: the thread has ended; its clean-up list has run
// and the mutexes it owned are free (each answers ERROR_SEM_OWNER_DIED once).
ULONG TgReadThreadVariable(const ULONG& variable);

// The start routine of every library thread; its parameter is the creator's block.
void _TgThread(std::uintptr_t startBlock);

// The termination handler: reacts only to the two termination notices
// (0xC0010001 the thread ends itself, 0xC0010002 another thread ends it) by running
// the thread's clean-up list with finalEntry as its last step. Returns whether it
// acted.
bool TgThreadTerminationHandler(ULONG exceptionNumber, const SCleanup& finalEntry);

// The termination step, the final entry of a library thread's clean-up: gives up
// the mutexes the thread still owns, clears the creator's thread-number variable,
// closes the start mutex and zeroes the block at data (so a second call does
// nothing). Acts only on the block of the calling thread.
void TgThreadEndStep(ULONG reason, std::uintptr_t data, std::uintptr_t extra);

using HAB = std::uintptr_t;

// Ends a library thread and waits for it: timeoutMs 0 tests once, -1 waits without
// limit, any other value waits at most that long. Results: 0 the thread is gone,
// 294 still running, 309 no such thread (with a positive time-out a thread that
// went away during the wait is reported as 0); other results of the request are
// returned at once. While it waits it serves the message queue of anchorBlock
// when one is given.
APIRET TgKillThread(HAB anchorBlock, ULONG thread, LONG timeoutMs);
APIRET TgKillThread(ULONG thread, LONG timeoutMs);

// Takes up to maxMessages messages from the queue of anchorBlock without waiting
// and dispatches them; returns how many there were. Linux has no window system,
// so an anchor block never has messages: the first look finds the queue empty.
ULONG TgServeMessageQueue(HAB anchorBlock, ULONG maxMessages);

// Ready-made thread function: the calling thread goes to the idle-time priority
// class (delta 0), yields once and posts the event whose handle is its argument.
void TgIdleThread(std::uintptr_t eventHandle);

// Whether the process's argument text (the command line behind the program name)
// contains word followed by a space or the end of the text.
bool TgIsArgWord(const char* word);

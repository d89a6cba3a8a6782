// Internal to the platform layer: the per-thread information block, thread
// numbers and alternate signal stacks.
#pragma once

#include "platform/process.h"

// Gives the first thread (the one that runs the start-up code) number 1.
void PlatformClaimFirstThread();

// The calling thread's block, number filled (lazily). Stack bounds are looked up
// the first time the thread asks outside a signal handler. Async-signal-safe.
TIB* PlatformThreadBlock();

// Gives the calling thread an alternate signal stack unless it has one.
void PlatformEnsureAlternateStack();

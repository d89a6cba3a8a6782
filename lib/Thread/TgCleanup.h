// Per-thread clean-up lists: callbacks that run when a thread ends, whether its
// function returned or another thread ended it.
//
// PROVISIONAL: interface only, with a stand-in implementation; the real lists
// replace TgCleanup.cpp. Callers rely on these declarations.
#pragma once

#include <cstdint>

#include "platform/types.h"

// reason: 1 = the thread or process is ending (run by the list), 0 = the owner
// releases the entry itself (CCleanup).
using TgCleanupFn = void (*)(ULONG reason, std::uintptr_t data, std::uintptr_t extra);

struct SCleanup {
  TgCleanupFn callback;  // null only for the final entry of TgRunCleanup
  std::uintptr_t data;
  std::uintptr_t extra;
};

// The calling thread's number: 1 for the first thread, unique among live threads,
// below 4096.
ULONG TgGetThreadID();

SCleanup* TgAddCleanup(TgCleanupFn callback, std::uintptr_t data, std::uintptr_t extra);
// Removes the oldest matching entry; data 0 and extra 0 match anything.
void TgRemoveCleanup(TgCleanupFn callback, std::uintptr_t data, std::uintptr_t extra);
// Runs the calling thread's list newest first, then the final entry.
void TgRunCleanup(const SCleanup& finalEntry, ULONG reason);
bool TgIsThreadEnding();

// Scoped entry: released exactly once, at scope end (reason 0) or thread end (1).
class CCleanup {
public:
  CCleanup(TgCleanupFn callback, std::uintptr_t data, std::uintptr_t extra);
  ~CCleanup();
  CCleanup(const CCleanup&) = delete;
  CCleanup& operator=(const CCleanup&) = delete;

private:
  TgCleanupFn m_callback;
  std::uintptr_t m_data;
  std::uintptr_t m_extra;
};

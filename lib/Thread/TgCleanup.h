// Per-thread clean-up lists: callbacks that run when a thread ends, whether its
// function returned or another thread ended it. Objects that own resources enter
// an entry into the list of the thread that builds them and take it out when they
// are destroyed; a thread that ends before them still releases them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/process.h"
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
// below PLATFORM_MAX_THREADS (platform/process.h). It indexes the per-thread
// tables.
ULONG TgGetThreadID();

// Appends an entry to the calling thread's list; returns its address (valid until
// the list changes). The two shorter forms have data and extra 0.
SCleanup* TgAddCleanup(TgCleanupFn callback, std::uintptr_t data = 0, std::uintptr_t extra = 0);
// Removes the oldest matching entry; data 0 and extra 0 match anything.
void TgRemoveCleanup(TgCleanupFn callback, std::uintptr_t data, std::uintptr_t extra);
// Runs the calling thread's list newest first, without the table lock, then the
// final entry when its callback is not null.
void TgRunCleanup(const SCleanup& finalEntry, ULONG reason);

// The ending-threads list: the termination handler marks a thread while it runs
// its clean-up; TgIsThreadEnding asks it for the calling thread.
void TgSetThreadEnding(ULONG threadNumber, bool ending);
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
  bool m_listed;  // the entry went into the list
};

// Ready-made entries. File: closes the handle in *handle when it is not 0 and sets
// it to 0. Stream: closes *stream when it is not null and sets it to null.
// Memory: TgFree on the pointer variable at addressOfPointer (which nulls it).
void TgAddFileCleanup(ULONG* handle);
void TgRemoveFileCleanup(ULONG* handle);
void TgAddStreamCleanup(std::FILE** stream);
void TgRemoveStreamCleanup(std::FILE** stream);
void TgAddMemoryCleanup(void* addressOfPointer);
void TgRemoveMemoryCleanup(void* addressOfPointer);

// For tests and diagnostics: the calling thread's entry count and the pages its
// list block occupies (0 and 0 without a list), whether the table exists, and how
// many entries fit one page.
ULONG TgQueryCleanupCount();
ULONG TgQueryCleanupPages();
bool TgCleanupTableExists();
ULONG TgCleanupEntriesPerPage();

// Ready-made clean-up entries for file handles, streams and memory blocks.
#include <cstdio>

#include "lib/Malloc/TgMalloc.h"
#include "lib/Thread/TgCleanup.h"
#include "platform/file.h"

namespace {

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The entry holds the address of the handle variable, not its value: the handle closed is the one
// found there when the entry runs, so the variable must outlive the entry.
void CloseFile(ULONG, std::uintptr_t data, std::uintptr_t) {
  auto* handle = reinterpret_cast<HFILE*>(data);
  if (*handle == 0) return;
  DosClose(*handle);
  *handle = 0;
}

void CloseStream(ULONG, std::uintptr_t data, std::uintptr_t) {
  auto* stream = reinterpret_cast<std::FILE**>(data);
  // An owner that closed the stream early and nulled its variable is skipped here; fclose must not
  // get a null pointer.
  if (*stream == nullptr) return;
  std::fclose(*stream);
  *stream = nullptr;
}

void FreeMemory(ULONG, std::uintptr_t data, std::uintptr_t) { TgFree(reinterpret_cast<void*>(data)); }

}  // namespace

void TgAddFileCleanup(ULONG* handle) { TgAddCleanup(&CloseFile, Address(handle), 0); }
void TgRemoveFileCleanup(ULONG* handle) { TgRemoveCleanup(&CloseFile, Address(handle), 0); }
void TgAddStreamCleanup(std::FILE** stream) { TgAddCleanup(&CloseStream, Address(stream), 0); }
void TgRemoveStreamCleanup(std::FILE** stream) { TgRemoveCleanup(&CloseStream, Address(stream), 0); }
void TgAddMemoryCleanup(void* addressOfPointer) { TgAddCleanup(&FreeMemory, Address(addressOfPointer), 0); }
// Takes out one entry and frees nothing; a variable added twice needs two removals. A null address
// matches the oldest FreeMemory entry, whatever its variable.
void TgRemoveMemoryCleanup(void* addressOfPointer) { TgRemoveCleanup(&FreeMemory, Address(addressOfPointer), 0); }

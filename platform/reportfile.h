// The report files. The trap report's file is written from inside the exception
// dispatcher: raw system calls only (no locks, no allocation, no interceptors of
// the sanitizers). The debug allocator's reports are appended through a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/types.h"

using PlatformReportFile = int;
inline constexpr PlatformReportFile PLATFORM_NO_REPORT_FILE = -1;

// Creates a new file only (O_CREAT | O_EXCL | O_WRONLY), mode 0600 since it may
// hold copies of the process's memory. PLATFORM_NO_REPORT_FILE when it exists or
// cannot be made. Async-signal-safe.
PlatformReportFile PlatformCreateReportFile(const char* path);

// Writes all size bytes (short writes and interruptions continued). False on an
// error such as a full disk. Async-signal-safe.
bool PlatformWriteReportFile(PlatformReportFile file, const void* data, std::size_t size);

// Writes size bytes that the system copies straight from address: the process
// never reads them itself, so an area that turned out unreadable cannot fault.
// Where the system delivers fewer bytes (EFAULT), the rest of the size bytes is
// written as zeros, so the file always grows by size bytes unless writing itself
// fails (then false). Async-signal-safe.
bool PlatformWriteReportMemory(PlatformReportFile file, std::uintptr_t address, std::size_t size);

// Closes the file. Async-signal-safe.
void PlatformCloseReportFile(PlatformReportFile file);

// Opens a report that is appended to (the debug allocator's "QueryMem.dbg" and
// "ClearMem.dbg"), creating it with mode 0600 when it is missing. Only a regular
// file of that name is taken: a symbolic link of that name is not followed (its
// target stays untouched), and a FIFO, device or folder of that name is refused
// without waiting for a reader (the open does not block; writes to the file do).
// Null when the file is refused or cannot be opened; the caller closes the stream
// with fclose. Not for use inside a signal handler.
std::FILE* PlatformOpenAppendReport(const char* path);

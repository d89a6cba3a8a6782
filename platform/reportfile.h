// The trap report's file, written from inside the exception dispatcher: raw
// system calls only (no locks, no allocation, no interceptors of the sanitizers).
#pragma once

#include <cstddef>
#include <cstdint>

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

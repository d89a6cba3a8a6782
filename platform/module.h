// The module (mapped file) that holds an address, as a trap report names it.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Finds the mapped file that holds address, from /proc/self/maps read with raw
// system calls (a signal handler may call it; the dynamic linker's own lookup is
// not async-signal-safe). On NO_ERROR:
// - *module is the module's load address: the start of its mapping at file offset
//   0, which the mappings of the same file (device and inode) that follow belong to;
// - *object is the 1-based number, among those mappings, of the one holding address;
// - *offset is address minus the start of that mapping;
// - path holds the file's path as the system names it, cut to pathSize - 1 bytes
//   and NUL-terminated.
// For a signal that arrives while the thread is in a system call, the instruction
// pointer and so the module is usually the C library's.
// ERROR_INVALID_ADDRESS (487) when no mapped file holds the address (anonymous
// memory, nothing mapped, or a file whose mapping at offset 0 is not there);
// ERROR_INVALID_PARAMETER (87) for a null pointer or pathSize 0.
APIRET DosQueryModFromEIP(std::uintptr_t* module, ULONG* object, ULONG pathSize, char* path, std::uintptr_t* offset,
                          std::uintptr_t address);

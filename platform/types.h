// Basic types and result codes shared by the platform layer and everything above it.
//
// ULONG is 32 bits wherever a value is counted, stored or wraps (sizes, positions,
// counts, result codes). Fields that hold an address are pointer-sized (uintptr_t or
// a pointer) in memory; byte layouts that leave the process keep their 32-bit form.
//
// Names of constants, across the tree:
// - ALL_CAPS: the platform's service constants (NO_ERROR, ERROR_*, XCPT_*, PAG_*,
//   FILE_*, OPEN_*, SEM_*, QSV_* and the like), the layer's own additions to them
//   (PLATFORM_*), and preprocessor macros (KLIPSTER_*, TG_RECOVERY_POINT);
// - K + CamelCase: the argument parser's constants and the codes of an argument
//   table (KArgTypSub, KArgMultiple, KCodeStartSample), as the system's design
//   names them;
// - k + CamelCase: every other constant, file-local, of a class or library-wide,
//   enumerators included (kNotGiven, CSort::kBufferStep, ESampleFormat::kSigned16).
// A namespace that groups constants is named like any namespace (trap_image).
#pragma once

#include <cstdint>

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using BYTE = std::uint8_t;
using APIRET = std::uint32_t;
using PSZ = char*;
using PCSZ = const char*;

// Result codes that callers test. Other failures are reported with the codes
// named in the header of the group that reports them.
inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
inline constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_SHARING_VIOLATION = 32;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_SEM_OWNER_DIED = 105;
inline constexpr APIRET ERROR_OPEN_FAILED = 110;
inline constexpr APIRET ERROR_DISK_FULL = 112;
inline constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr APIRET ERROR_THREAD_NOT_TERMINATED = 294;
inline constexpr APIRET ERROR_INVALID_THREADID = 309;
inline constexpr APIRET ERROR_TIMEOUT = 640;

inline constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;

// Further result codes of the platform layer.
inline constexpr APIRET ERROR_TOO_MANY_SEMAPHORES = 100;
inline constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
inline constexpr APIRET ERROR_SEM_NOT_FOUND = 187;
inline constexpr APIRET ERROR_DUPLICATE_NAME = 285;
inline constexpr APIRET ERROR_NOT_OWNER = 288;
inline constexpr APIRET ERROR_ALREADY_RESET = 300;
inline constexpr APIRET ERROR_INVALID_FREQUENCY = 395;
inline constexpr APIRET ERROR_INVALID_ADDRESS = 487;

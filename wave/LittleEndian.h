// The little-endian fields of WAV chunks: read from bytes, written over bytes,
// or appended to a byte vector. Async-signal-safe (no allocation) but for the
// appending forms.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace little_endian {

// The largest value a 32-bit field holds.
inline constexpr std::uint64_t kLargest32 = 0xFFFFFFFFu;

inline ULONG Get32(const BYTE* p) {
  return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16) |
         (static_cast<ULONG>(p[3]) << 24);
}
inline std::uint64_t Get64(const BYTE* p) { return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32); }

// The low 32 bits of v.
inline void Put32(BYTE* p, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
inline void Put64(BYTE* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

inline void Append32(std::vector<BYTE>& b, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
inline void Append64(std::vector<BYTE>& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
inline void AppendTag(std::vector<BYTE>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

}  // namespace little_endian

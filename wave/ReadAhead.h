// Bytes a source that is read forward only has read ahead of the copy (a frame
// to learn that the stream reaches a range's start, the bytes behind a declared
// end that turn out to be more samples): they cannot go back into the stream,
// so the next read of the copy takes them first.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/types.h"

struct SReadAhead {
  std::vector<BYTE> bytes;  // room for them, made once
  ULONG from = 0;           // the first byte not yet taken
  ULONG count = 0;          // bytes held from there

  // Moves up to n of them to the front of to; what was moved.
  ULONG Take(void* to, ULONG n) {
    const ULONG moved = std::min(n, count);
    if (moved != 0) std::memcpy(to, bytes.data() + from, moved);
    from += moved;
    count -= moved;
    if (count == 0) from = 0;
    return moved;
  }
  // Drops up to n of them; what was dropped.
  ULONG Drop(ULONG n) {
    const ULONG dropped = std::min(n, count);
    from += dropped;
    count -= dropped;
    if (count == 0) from = 0;
    return dropped;
  }
  // Where up to n more bytes go behind those held (room made for them).
  BYTE* Room(ULONG n) {
    if (from != 0) {
      std::memmove(bytes.data(), bytes.data() + from, count);
      from = 0;
    }
    if (bytes.size() < static_cast<std::size_t>(count) + n) bytes.resize(static_cast<std::size_t>(count) + n);
    return bytes.data() + count;
  }
};

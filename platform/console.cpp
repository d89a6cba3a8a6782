/*
 * Positions text by writing raw bytes straight to the descriptor, past the C streams, and stops at
 * the first write that fails.
 */
#include "platform/console.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool WriteAll(const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write is no error; the loop goes on with the bytes left.
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

APIRET VioWrtCharStr(const char* text, ULONG length, USHORT row, USHORT column, ULONG handle) {
  if (handle != 0) return ERROR_INVALID_HANDLE;
  if (text == nullptr && length != 0) return ERROR_INVALID_PARAMETER;
  std::fflush(nullptr);
  // ESC 7 saves the cursor, ESC [ r ; c H places it (1-based), ESC 8 restores it.
  char position[32];
  // Row 65535 becomes 65536 without wrapping; the longest sequence is 16 characters, so it fits.
  int n = std::snprintf(position, sizeof position, "\0337\033[%u;%uH", static_cast<unsigned>(row) + 1,
                        static_cast<unsigned>(column) + 1);
  bool ok = WriteAll(position, static_cast<std::size_t>(n));
  if (ok && length != 0) ok = WriteAll(text, length);
  if (ok) ok = WriteAll("\0338", 2);
  return ok ? NO_ERROR : ERROR_INVALID_HANDLE;
}

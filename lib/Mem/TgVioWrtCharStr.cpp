// Formatted text at a row and column of the console screen.
#include <cstdio>

#include "lib/Mem/CString.h"
#include "lib/Thread/CMustComplete.h"
#include "platform/console.h"

ULONG TgVioWrtCharStr(ULONG row, ULONG column, const char* format, ...) {
  CMustComplete section;
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  va_list estimateArgs;
  va_copy(estimateArgs, args);
  ULONG reserved = TgGetSPrintfSize(format, estimateArgs);
  va_end(estimateArgs);
  CMem buffer;
  if (buffer.SetSize(reserved) == nullptr) {
    va_end(args);
    return 0;  // no memory for the text
  }
  va_list firstArgs;
  va_copy(firstArgs, args);
  int written = std::vsnprintf(buffer.GetData(), reserved, format, firstArgs);
  va_end(firstArgs);
  ULONG length = written < 0 ? 0 : static_cast<ULONG>(written);
  if (length >= reserved) {
    // The estimate fell short: format again into a buffer of the measured length.
    if (buffer.SetSize(length + 1) == nullptr || buffer.GetSize() != length + 1) {
      va_end(args);
      return 0;
    }
    written = std::vsnprintf(buffer.GetData(), length + 1, format, args);
    length = written < 0 ? 0 : static_cast<ULONG>(written);
  }
  va_end(args);
  VioWrtCharStr(buffer.GetData(), length, static_cast<USHORT>(row), static_cast<USHORT>(column), 0);
  return length;
}

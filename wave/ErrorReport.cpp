/*
 * Prints a printf-style message to standard output, flushes it, then adds one to reportedErrors.
 */
#include "wave/ErrorReport.h"

#include <cstdarg>
#include <cstdio>

#include "wave/Settings.h"

void ReportError(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
  reportedErrors.fetch_add(1);
}

#include "lib/Malloc/TgOutOfMemory.h"

#include <cstdlib>

#include "platform/exceptions.h"

void TgRaiseOutOfMemory(std::initializer_list<std::uintptr_t> parameters) {
  EXCEPTIONREPORTRECORD report{};
  report.ExceptionNum = XCPT_OUT_OF_MEMORY;
  report.fHandlerFlags = EH_NONCONTINUABLE;
  report.NestedExceptionReportRecord = nullptr;
  report.ExceptionAddress = nullptr;
  for (std::uintptr_t value : parameters) {
    // Values past the record's parameter array are dropped instead of written behind it.
    if (report.cParameters == EXCEPTION_MAXIMUM_PARAMETERS) break;
    report.ExceptionInfo[report.cParameters++] = value;
  }
  DosRaiseException(&report);
  std::abort();  // a non-continuable exception never resumes here
}

void TgOutOfMemoryForNew() { TgRaiseOutOfMemory({0}); }

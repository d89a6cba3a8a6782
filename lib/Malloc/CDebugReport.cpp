/*
 * Writes debug reports through one stdio stream, chosen at construction and kept until
 * destruction; the date line goes through the same formatted print as the rest.
 */
#include "lib/Malloc/CDebugReport.h"

#include <cstdarg>

#include "platform/info.h"
#include "platform/process.h"
#include "platform/reportfile.h"

CDebugReport::CDebugReport(const char* fileName) : m_file(PlatformOpenAppendReport(fileName)) {
  if (m_file == nullptr) m_file = stderr;
}

CDebugReport::~CDebugReport() {
  // stderr belongs to the whole process, so it is flushed and stays open for later reports.
  if (m_file != stderr)
    std::fclose(m_file);
  else
    std::fflush(stderr);
}

void CDebugReport::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(m_file, format, args);
  va_end(args);
}

void CDebugReport::PrintDateLine() {
  DATETIME now{};
  DosGetDateTime(&now);
  Print("\n%02lu.%02lu.%04lu %02lu:%02lu:%02lu,%lu\n", static_cast<unsigned long>(now.day),
        static_cast<unsigned long>(now.month), static_cast<unsigned long>(now.year),
        static_cast<unsigned long>(now.hours), static_cast<unsigned long>(now.minutes),
        static_cast<unsigned long>(now.seconds), static_cast<unsigned long>(now.hundredths));
}

const char* TgProgramName() {
  PIB* pib = nullptr;
  DosGetInfoBlocks(nullptr, &pib);
  // Never null, so callers can pass the result straight to %s.
  return pib != nullptr && pib->pib_pchcmd != nullptr ? pib->pib_pchcmd : "";
}

// One report of the debug mode, appended to its file in the current folder
// ("QueryMem.dbg", "ClearMem.dbg"; created with mode 0600 when missing) and closed
// with the object. Only a regular file of that name takes the report: when the
// name is a symbolic link (never followed), a FIFO or anything else that is not a
// regular file, or when the file cannot be opened, the report goes to standard
// error instead, so that it is not lost and the program's own output stays as it
// is.
#pragma once

#include <cstdio>

class CDebugReport {
public:
  explicit CDebugReport(const char* fileName);
  ~CDebugReport();
  CDebugReport(const CDebugReport&) = delete;
  CDebugReport& operator=(const CDebugReport&) = delete;

  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // "\nDD.MM.YYYY hh:mm:ss,h\n" with the current local time (h: hundredths).
  void PrintDateLine();

  // False when the report goes to standard error.
  bool ToFile() const { return m_file != stderr; }

private:
  std::FILE* m_file;
};

// The program name: the first string of the process command line.
const char* TgProgramName();

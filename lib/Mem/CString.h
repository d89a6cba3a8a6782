// CString: a CMem holding NUL-terminated text whose size counts the NUL. Also the
// type in which errors are thrown (by value, complete message built with the format
// constructor).
#pragma once

#include <cstdarg>
#include <type_traits>

#include "lib/Mem/CCheckedFormat.h"
#include "lib/Mem/CMem.h"

class CString : public CMem {
public:
  CString() = default;
  // From one text, taken as it stands ('%' is no conversion there).
  CString(const char* text);  // NOLINT: implicit on purpose
  // From a printf format and at least one argument: the formatted text with its NUL.
  // (A template, so that a single text never is mistaken for a format; the format
  // is a literal checked against the arguments' types when the call is compiled;
  // a format only known at run time goes through Format.)
  template <typename... Args>
    requires(sizeof...(Args) > 0)
  CString(CCheckedFormat<std::type_identity_t<Args>...> format, Args... args) { InitFormat(format.Text(), args...); }
  CString(const CString& other) = default;
  CString& operator=(const CString& other) = default;
  CString& operator=(const char* text);

  ULONG Set(const char* text);
  ULONG SetText(const char* text, ULONG length);
  ULONG AddText(const char* text, ULONG length);
  CString& operator+=(const char* text);

  ULONG Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ULONG FormatV(const char* format, va_list args);
  ULONG AddFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ULONG AddFormatV(const char* format, va_list args);

  // The text (null when nothing was ever stored).
  const char* Text() const { return GetData(); }

private:
  void InitFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Lowers the size by one when the last used byte is the terminating NUL.
  void DropTerminator();
};

// Size estimate for a printf format and its arguments, without formatting.
ULONG TgGetSPrintfSize(const char* format, va_list args);

// Writes formatted text at a row and column of the console; exported by name.
extern "C++" __attribute__((visibility("default"))) ULONG TgVioWrtCharStr(ULONG row, ULONG column, const char* format,
                                                                          ...) __attribute__((format(printf, 3, 4)));

#include "lib/Mem/CString.h"

#include <cstdio>
#include <cstring>

#include "lib/Thread/CMustComplete.h"

namespace {

ULONG Length(const char* text) { return static_cast<ULONG>(std::strlen(text)); }

// vsnprintf's length, or 0 for a format it cannot render.
ULONG Rendered(int result) { return result < 0 ? 0 : static_cast<ULONG>(result); }

}  // namespace

CString::CString(const char* text) { Set(text); }

void CString::InitFormat(const char* format, ...) {
  CMustComplete section;
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

CString& CString::operator=(const char* text) {
  Set(text);
  return *this;
}

void CString::DropTerminator() {
  if (m_size != 0 && m_data[m_size - 1] == '\0') --m_size;
}

ULONG CString::Set(const char* text) {
  Clear();
  if (text == nullptr) return 0;
  return AddText(text, Length(text) + 1);
}

ULONG CString::SetText(const char* text, ULONG length) {
  Clear();
  return AddText(text, length);
}

ULONG CString::AddText(const char* text, ULONG length) {
  if (text == nullptr || length == 0) return m_size;
  DropTerminator();
  return Add(text, length);
}

CString& CString::operator+=(const char* text) {
  if (text != nullptr) AddText(text, Length(text) + 1);
  return *this;
}

ULONG CString::AddFormatV(const char* format, va_list args) {
  CMustComplete section;
  if (format == nullptr) format = "";
  const bool terminated = m_size != 0 && m_data[m_size - 1] == '\0';
  const ULONG start = terminated ? m_size - 1 : m_size;
  // The size changes only at the end: when memory is exhausted the allocator
  // does not come back, and a recovery guard that leaves by a jump then finds the
  // text as it was.
  va_list estimateArgs;
  va_copy(estimateArgs, args);
  const ULONG reserved = TgGetSPrintfSize(format, estimateArgs);
  va_end(estimateArgs);
  if (!Reserve(start, reserved)) return start;
  // The estimate is a scan of the format and can fall short: vsnprintf never
  // writes past the reservation, and a longer text is formatted once more into a
  // reservation of its measured length.
  va_list firstArgs;
  va_copy(firstArgs, args);
  ULONG length = Rendered(std::vsnprintf(m_data + start, reserved, format, firstArgs));
  va_end(firstArgs);
  if (length >= reserved) {
    if (terminated) m_data[start] = '\0';  // the old text whole again while it grows
    if (!Reserve(start, length + 1)) return start;
    va_list secondArgs;
    va_copy(secondArgs, args);
    length = Rendered(std::vsnprintf(m_data + start, length + 1, format, secondArgs));
    va_end(secondArgs);
  }
  m_data[start + length] = '\0';
  SetSize(start + length + 1);
  return start;
}

ULONG CString::FormatV(const char* format, va_list args) {
  CMustComplete section;
  Clear();
  return AddFormatV(format, args);
}

ULONG CString::Format(const char* format, ...) {
  CMustComplete section;
  va_list args;
  va_start(args, format);
  ULONG result = FormatV(format, args);
  va_end(args);
  return result;
}

ULONG CString::AddFormat(const char* format, ...) {
  CMustComplete section;
  va_list args;
  va_start(args, format);
  ULONG result = AddFormatV(format, args);
  va_end(args);
  return result;
}

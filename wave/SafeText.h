// Text for the interrupt path: built in a fixed buffer on the stack and written
// to standard output with one raw write; no heap, no stdio, no locks, so it is
// async-signal-safe. Text beyond the buffer is cut.
#pragma once

#include <cstddef>

#include "platform/file.h"
#include "platform/types.h"

class CSafeText {
public:
  CSafeText& Add(const char* text);
  CSafeText& AddUnsigned(unsigned long value);
  CSafeText& AddSigned(long value);
  // The value with at least width digits, zeros in front.
  CSafeText& AddZeroPadded(unsigned long value, std::size_t width);
  // Writes the text to standard output (handle 1), or to a handle.
  void Write() const;
  APIRET WriteTo(HFILE handle) const;

  const char* Data() const { return m_text; }
  std::size_t Length() const { return m_length; }

private:
  static constexpr std::size_t kCapacity = 1024;
  char m_text[kCapacity];
  std::size_t m_length = 0;
};

/*
 * Gathers text and decimal numbers in a fixed member buffer through calls that chain, then hands
 * the bytes to one DosWrite; no terminating zero is stored, so m_length alone marks the end.
 */
#include "wave/SafeText.h"

#include "platform/file.h"

CSafeText& CSafeText::Add(const char* text) {
  if (text == nullptr) return *this;
  while (*text != '\0' && m_length < kCapacity) m_text[m_length++] = *text++;
  return *this;
}

CSafeText& CSafeText::AddUnsigned(unsigned long value) {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0 && m_length < kCapacity) m_text[m_length++] = digits[--n];
  return *this;
}

CSafeText& CSafeText::AddSigned(long value) {
  if (value < 0) {
    Add("-");
    // Negate in unsigned arithmetic so the smallest long works too.
    return AddUnsigned(0ul - static_cast<unsigned long>(value));
  }
  return AddUnsigned(static_cast<unsigned long>(value));
}

// Counts the value's digits first, then fills up with zeros: 7 at width 3 gives 007, while 1234 at
// width 3 stays whole.
CSafeText& CSafeText::AddZeroPadded(unsigned long value, std::size_t width) {
  std::size_t digits = 1;
  for (unsigned long v = value; v >= 10; v /= 10) ++digits;
  for (; digits < width && m_length < kCapacity; ++digits) m_text[m_length++] = '0';
  return AddUnsigned(value);
}

void CSafeText::Write() const { WriteTo(1); }

APIRET CSafeText::WriteTo(HFILE handle) const {
  return DosWrite(handle, m_text, static_cast<ULONG>(m_length), nullptr);
}

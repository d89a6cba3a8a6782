// The lines of a text file, one after the other, read through a buffer of 65536
// bytes: a line ends at a line feed, which is no part of it, and loses one
// carriage return in front of it; the first line loses a UTF-8 byte-order mark.
// A last line without a line feed is a line as well; an empty file has none, and
// a file that ends in a line feed has no empty line behind it. Lines are counted
// from 1 for the messages that name them. A line holds at most kMaxLineBytes
// (a file without line feeds is no list of lines).
#pragma once

#include <cstddef>
#include <string>

#include "platform/file.h"
#include "platform/types.h"

inline constexpr std::size_t kMaxLineBytes = 65536;

class CLineReader {
public:
  // Opens the file read-only, shared with readers only (OPEN_SHARE_DENYWRITE),
  // or for "-" standard input (a copy of it, read forward), which messages name
  // "standard input"; name must outlive the reader. Throws "can not open file
  // %s, rc = %lu (%s)".
  explicit CLineReader(const char* name);
  ~CLineReader();
  CLineReader(const CLineReader&) = delete;
  CLineReader& operator=(const CLineReader&) = delete;

  // The next line into line; false (line empty) at the end of the file. Throws
  // "ReadError %lu (%s) on file %s" when a read fails, and "%s:%lu: line longer
  // than 65536 bytes" (name and line number).
  bool Next(std::string& line);
  // The number of the line Next gave last, 0 before the first.
  ULONG Number() const { return m_number; }
  // The file's name as messages name it.
  const char* Name() const { return m_name; }

private:
  // Reads the next part of the file into the buffer; at its end, m_ended.
  void Fill();
  [[noreturn]] void TooLong() const;

  const char* m_name;
  HFILE m_handle = 0;
  std::string m_buffer;
  std::size_t m_at = 0;  // the first byte of the buffer not yet given
  bool m_ended = false;
  ULONG m_number = 0;
};

// The lines of a list file as CLineReader gives them, read once but given twice
// where needed: the lines a first look reads to tell the list's kind are kept and
// given again, from the first, to the reader of that kind, so that a list that
// can be read only once (a pipe) is read as any other.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/LineReader.h"
#include "platform/types.h"

class CListLines {
public:
  // Opens the file as CLineReader does (its messages); name must outlive it.
  explicit CListLines(const char* name) : m_reader(name) {}

  // The next line into line; false at the end of the file. Throws CLineReader's
  // messages.
  bool Next(std::string& line);
  // The number of the line Next gave last, 0 before the first.
  ULONG Number() const { return m_number; }
  const char* Name() const { return m_reader.Name(); }

  // Until the first Rewind every line Next gives is kept; then Next gives the
  // kept lines again, from the first (numbered from 1 again), then the file's
  // further lines, and keeps nothing more.
  void Rewind();

private:
  CLineReader m_reader;
  std::vector<std::string> m_kept;
  std::size_t m_replayed = 0;  // the kept lines given again
  bool m_keeping = true;
  ULONG m_number = 0;
};

/*
 * Keeps copies of the lines read until Rewind, then moves them out again before reading on.
 */
#include "app/ListLines.h"

#include <utility>

bool CListLines::Next(std::string& line) {
  if (!m_keeping && m_replayed < m_kept.size()) {
    line = std::move(m_kept[m_replayed++]);
    if (m_replayed == m_kept.size()) {
      m_kept.clear();
      m_replayed = 0;
    }
    // The reader's own count is already further on.
    ++m_number;
    return true;
  }
  if (!m_reader.Next(line)) return false;
  ++m_number;
  if (m_keeping) m_kept.push_back(line);
  return true;
}

void CListLines::Rewind() {
  m_keeping = false;
  m_replayed = 0;
  m_number = 0;
}

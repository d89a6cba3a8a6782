#include "app/CutList.h"

#include <algorithm>
#include <string_view>

#include "app/ExactTime.h"
#include "app/FrameTime.h"
#include "app/LineReader.h"
#include "app/ValueText.h"
#include "lib/Mem/CString.h"

namespace {

// A refusal of one line: "FILE:LINE: " and what is wrong.
[[noreturn]] void Refuse(const char* fileName, ULONG line, const std::string& what) {
  throw CString("%s:%lu: %s", fileName, static_cast<unsigned long>(line), what.c_str());
}

// A refusal of the line the reader gave last.
[[noreturn]] void Refuse(const CLineReader& reader, const std::string& what) {
  Refuse(reader.Name(), reader.Number(), what);
}

// One time field: checked as /st checks it (its messages), then read exactly.
SExactTime TimeOf(const CLineReader& reader, std::string_view field) {
  std::string text(field);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  try {
    ReadTime(text.c_str());
  } catch (CString error) {
    Refuse(reader, error.Text() != nullptr ? error.Text() : "");
  }
  SExactTime time;
  if (!ReadExactTime(text, time)) Refuse(reader, "invalid time \"" + text + "\"");
  return time;
}

std::vector<std::string_view> SplitAtTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

// One line of the form START END LABEL, split by its separator.
struct SFields {
  std::string_view start;
  std::string_view end;  // empty for a point given by START alone
  std::string_view label;
};

std::string_view WithoutLeadingBlanks(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return v;
}

std::string_view WithoutBlanks(std::string_view v) {
  v = WithoutLeadingBlanks(v);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

// A tab or a comma: blanks around a field (", " between them) are no part of it;
// a label keeps the blanks inside and behind it.
SFields SplitAtSeparator(std::string_view line, char separator) {
  SFields f;
  const std::size_t first = line.find(separator);
  f.start = WithoutBlanks(line.substr(0, first));
  if (first == std::string_view::npos) return f;
  const std::string_view rest = line.substr(first + 1);
  const std::size_t second = rest.find(separator);
  f.end = WithoutBlanks(rest.substr(0, second));
  if (second != std::string_view::npos) f.label = WithoutLeadingBlanks(rest.substr(second + 1));
  return f;
}

// The word that starts at or behind at, with at moved past it; empty (at npos)
// when only blanks are left.
std::string_view NextWord(std::string_view line, std::size_t& at) {
  at = line.find_first_not_of(' ', at);
  if (at == std::string_view::npos) return {};
  const std::size_t end = std::min(line.find(' ', at), line.size());
  const std::string_view word = line.substr(at, end - at);
  at = end;
  return word;
}

// Blanks: runs of them separate START from END and END from the label.
SFields SplitAtBlanks(std::string_view line) {
  SFields f;
  std::size_t at = 0;
  f.start = NextWord(line, at);
  f.end = NextWord(line, at);
  at = line.find_first_not_of(' ', at);
  if (at != std::string_view::npos) f.label = line.substr(at);
  return f;
}

SFields SplitLine(std::string_view line) {
  if (line.find('\t') != std::string_view::npos) return SplitAtSeparator(line, '\t');
  if (line.find(',') != std::string_view::npos) return SplitAtSeparator(line, ',');
  return SplitAtBlanks(line);
}

// The columns of a selection table, or -1.
struct SColumns {
  int begin = -1;
  int end = -1;
  int annotation = -1;
  int selection = -1;
};

bool ReadColumns(std::string_view line, SColumns& c) {
  const std::vector<std::string_view> fields = SplitAtTabs(line);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == "Begin Time (s)") c.begin = static_cast<int>(i);
    if (fields[i] == "End Time (s)") c.end = static_cast<int>(i);
    if (fields[i] == "Annotation") c.annotation = static_cast<int>(i);
    if (fields[i] == "Selection") c.selection = static_cast<int>(i);
  }
  return c.begin >= 0 && c.end >= 0;
}

// One line of the list as times, before they are resolved.
struct SEntry {
  SExactTime start;
  SExactTime end;
  bool point;
  ULONG line;
  std::string label;
};

// A list being read: its form, the clips of its ranges and its split points.
class CListReading {
public:
  CListReading(const char* fileName, const CWave& source)
      : m_reader(fileName), m_source(source), m_rate(source.Header().SamplesPerSec()), m_frames(source.FrameCount()) {}

  std::vector<SClip> Clips() {
    std::string line;
    SFields f;
    while (m_reader.Next(line))
      if (FieldsOf(line, f)) Take(f);
    if (!m_points.empty()) AddPieces();
    if (m_clips.empty()) throw CString("%s: holds no clips", m_reader.Name());
    return std::move(m_clips);
  }

private:
  // The fields of one line; false for a line that gives no clip.
  bool FieldsOf(const std::string& line, SFields& f) {
    // Lines of blanks count as empty ones; a line whose first field is empty
    // (",2.0", a tab first) is read and refused later.
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#' || line.front() == '\\') return false;
    if (m_first) {
      m_first = false;
      if (ReadColumns(line, m_columns)) {
        m_table = true;
        return false;
      }
    }
    if (!m_table) {
      f = SplitLine(line);
      return true;
    }
    return TableFields(line, f);
  }

  // A line of a selection table; false for a selection listed before.
  bool TableFields(std::string_view line, SFields& f) {
    const std::vector<std::string_view> fields = SplitAtTabs(line);
    const auto field = [&](int column) -> std::string_view {
      return column >= 0 && static_cast<std::size_t>(column) < fields.size() ? fields[column] : std::string_view();
    };
    if (field(m_columns.begin).empty() || field(m_columns.end).empty())
      Refuse(m_reader, "no Begin Time (s) or End Time (s) in this line");
    if (m_columns.selection >= 0) {
      // One clip per selection, whatever the number of views that list it.
      const std::string number(field(m_columns.selection));
      if (std::find(m_selections.begin(), m_selections.end(), number) != m_selections.end()) return false;
      m_selections.push_back(number);
    }
    f = SFields{field(m_columns.begin), field(m_columns.end), field(m_columns.annotation)};
    return true;
  }

  // The line's times, checked: a list holds either ranges or points, and every
  // clip starts inside the source.
  void Take(const SFields& f) {
    SEntry entry;
    entry.start = TimeOf(m_reader, f.start);
    entry.end = f.end.empty() ? entry.start : TimeOf(m_reader, f.end);
    entry.point = f.end.empty() || SameTime(entry.start, entry.end);
    entry.line = m_reader.Number();
    entry.label = std::string(f.label);
    if (entry.point ? m_sawRange : m_sawPoint)
      Refuse(m_reader, entry.point ? "a point among ranges: a list holds either ranges or split points"
                                   : "a range among points: a list holds either ranges or split points");
    (entry.point ? m_sawPoint : m_sawRange) = true;

    const std::uint64_t start = FramesAt(entry.start, m_rate);
    if (start >= m_frames)
      Refuse(m_reader, "start " + FramesAsTime(start, m_rate) + " lies at or past the end of file " + m_source.Name() +
                           ", which holds " + std::to_string(m_frames) + " frames");
    if (entry.point) {
      m_points.push_back(std::move(entry));
      return;
    }
    const std::uint64_t end = FramesAt(entry.end, m_rate);
    if (end < start) Refuse(m_reader, "end " + std::string(f.end) + " lies before start " + std::string(f.start));
    if (end == start) Refuse(m_reader, "the clip has no frames at " + std::to_string(m_rate) + " frames per second");
    m_clips.push_back(SClip{start, std::min(end, m_frames) - start, entry.label});
  }

  // The pieces between the split points, in the order of their frames.
  void AddPieces() {
    std::stable_sort(m_points.begin(), m_points.end(), [rate = m_rate](const SEntry& a, const SEntry& b) {
      return FramesAt(a.start, rate) < FramesAt(b.start, rate);
    });
    // A first point at frame 0 only names the first piece; any later point on the
    // frame of the one before it would start a piece without frames.
    std::uint64_t from = 0;
    std::string label;
    for (std::size_t k = 0; k < m_points.size(); ++k) {
      const SEntry& p = m_points[k];
      const std::uint64_t at = FramesAt(p.start, m_rate);
      if (at == from && k != 0) Refuse(m_reader.Name(), p.line, "the piece this point starts has no frames");
      if (at > from) m_clips.push_back(SClip{from, at - from, label});
      from = at;
      label = p.label;
    }
    m_clips.push_back(SClip{from, m_frames - from, label});
  }

  CLineReader m_reader;
  const CWave& m_source;
  const ULONG m_rate;
  const std::uint64_t m_frames;
  bool m_first = true;  // no line read yet but skipped ones
  bool m_table = false;
  SColumns m_columns;
  std::vector<std::string> m_selections;
  bool m_sawPoint = false;
  bool m_sawRange = false;
  std::vector<SClip> m_clips;
  std::vector<SEntry> m_points;
};

}  // namespace

std::vector<SClip> ReadCutList(const char* fileName, const CWave& source) {
  return CListReading(fileName, source).Clips();
}

std::vector<SClip> SplitPieces(const char* splitTime, const CWave& source) {
  const ULONG rate = source.Header().SamplesPerSec();
  const std::uint64_t frames = source.FrameCount();
  SExactTime t;
  // ReadTime accepted the text when the command line was read: a time, with one
  // diagnostics word at most behind it.
  if (!ReadExactTime(WithoutDiagnosticsWord(splitTime), t) || FramesAt(t, rate) == 0)
    throw CString("split time %s gives no frames in file %s", splitTime, source.Name());
  std::vector<SClip> pieces;
  for (std::uint64_t i = 0;; ++i) {
    const std::uint64_t start = FramesAt(t, rate, i);
    if (start >= frames) break;
    const std::uint64_t next = FramesAt(t, rate, i + 1);
    pieces.push_back(SClip{start, std::min(next, frames) - start, std::string()});
  }
  return pieces;
}

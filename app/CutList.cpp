#include "app/CutList.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "app/CueSheet.h"
#include "app/ExactTime.h"
#include "app/FrameTime.h"
#include "app/ListLines.h"
#include "app/MarkerList.h"
#include "app/ValueText.h"
#include "lib/Mem/CString.h"

namespace {

// A refusal of the line the reader gave last.
[[noreturn]] void Refuse(const CListLines& reader, const std::string& what) {
  RefuseLine(reader.Name(), reader.Number(), what);
}

std::string_view WithoutBlanksAndTabs(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// One time field, without the blanks and tabs around it, read as /st reads it
// (its messages).
SExactTime TimeOf(const CListLines& reader, std::string_view field) {
  try {
    return ReadTime(WithoutBlanksAndTabs(field)).exact;
  } catch (CString error) {
    Refuse(reader, error.Text() != nullptr ? error.Text() : "");
  }
}

// Whether the field reads as a time.
bool IsTime(std::string_view field) {
  try {
    ReadTime(WithoutBlanksAndTabs(field));
    return true;
  } catch (CString) {
    return false;
  }
}

bool HoldsLetter(std::string_view v) {
  return std::any_of(v.begin(), v.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Empty fields are kept, so "a", two tabs and "b" give three fields and the positions still match
// the heading's columns. The views point into the line and end with it.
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

// A tab: blanks around a field are no part of it; a label keeps the blanks
// inside and behind it, and its bytes as they are.
SFields SplitAtTab(std::string_view line) {
  SFields f;
  const std::size_t first = line.find('\t');
  f.start = WithoutBlanks(line.substr(0, first));
  if (first == std::string_view::npos) return f;
  const std::string_view rest = line.substr(first + 1);
  const std::size_t second = rest.find('\t');
  f.end = WithoutBlanks(rest.substr(0, second));
  if (second != std::string_view::npos) f.label = WithoutLeadingBlanks(rest.substr(second + 1));
  return f;
}

// One field of a comma line from at, which moves past the comma behind it (npos
// at the end of the line): a field in double quotes keeps its commas and loses
// its quotes, "" inside being one quote; blanks around a field are no part of it.
// The text goes to out when the field is quoted (view then points into it).
std::string_view CommaField(std::string_view line, std::size_t& at, std::string& out, bool rest) {
  const std::size_t from = line.find_first_not_of(' ', at);
  if (from != std::string_view::npos && line[from] == '"') {
    out.clear();
    std::size_t i = from + 1;
    for (; i < line.size(); ++i) {
      if (line[i] != '"') {
        out += line[i];
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        out += '"';
        ++i;
      } else {
        break;
      }
    }
    const std::size_t comma = line.find(',', i);
    at = comma == std::string_view::npos ? comma : comma + 1;
    return out;
  }
  const std::size_t comma = rest ? std::string_view::npos : line.find(',', at);
  const std::string_view field = line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
  at = comma == std::string_view::npos ? comma : comma + 1;
  return rest ? WithoutLeadingBlanks(field) : WithoutBlanks(field);
}

// A comma line: START, END and the rest as the label (its further commas kept,
// unless it is quoted).
SFields SplitAtCommas(std::string_view line, std::string (&quoted)[3]) {
  SFields f;
  std::size_t at = 0;
  f.start = CommaField(line, at, quoted[0], false);
  if (at == std::string_view::npos) return f;
  f.end = CommaField(line, at, quoted[1], false);
  if (at != std::string_view::npos) f.label = CommaField(line, at, quoted[2], true);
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

// The fields of a line by its separator: a tab where it holds one, else a
// comma, else blanks. quoted holds the text of quoted comma fields.
SFields SplitLine(std::string_view line, std::string (&quoted)[3]) {
  if (line.find('\t') != std::string_view::npos) return SplitAtTab(line);
  if (line.find(',') != std::string_view::npos) return SplitAtCommas(line, quoted);
  return SplitAtBlanks(line);
}

// The columns of a selection table, or -1.
struct SColumns {
  int begin = -1;
  int end = -1;
  int annotation = -1;
  int selection = -1;
};

// Headings must match exactly. Begin and end are required, the other two may stay -1; without both
// the line is no heading, and the caller reads it as data.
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
  CListReading(CListLines& lines, const SListSource& source)
      : m_reader(lines), m_source(source), m_rate(source.rate), m_frames(source.frames) {}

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
    const bool first = m_first;
    m_first = false;
    if (first && ReadColumns(line, m_columns)) {
      m_table = true;
      return false;
    }
    if (m_table) return TableFields(line, f);
    f = SplitLine(line, m_quoted);
    // A header line of a comma or blank list names its columns.
    return !(first && !IsTime(f.start) && HoldsLetter(f.start));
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
      if (!m_selections.emplace(field(m_columns.selection)).second) return false;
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

    const std::uint64_t start = NearestFrameAt(entry.start, m_rate);
    if (start >= m_frames)
      Refuse(m_reader, "start " + FramesAsTime(start, m_rate) + " lies at or past the end of file " + m_source.name +
                           ", which holds " + std::to_string(m_frames) + " frames");
    if (entry.point) {
      m_points.push_back(SSplitPoint{start, std::move(entry.label), entry.line});
      return;
    }
    const std::uint64_t end = NearestFrameAt(entry.end, m_rate);
    if (end < start) Refuse(m_reader, "end " + QuoteValue(f.end) + " lies before start " + QuoteValue(f.start));
    if (end == start) Refuse(m_reader, "the clip has no frames at " + std::to_string(m_rate) + " frames per second");
    m_clips.push_back(SClip{start, std::min(end, m_frames) - start, entry.label, end > m_frames, entry.line});
  }

  // The pieces between the split points; a point on the frame of another would
  // start a piece without frames.
  void AddPieces() {
    m_clips = SplitAt(std::move(m_points), m_frames, [this](const SSplitPoint&, const SSplitPoint& later) {
      RefuseLine(m_reader.Name(), static_cast<ULONG>(later.key), "the piece this point starts has no frames");
    });
  }

  CListLines& m_reader;
  const SListSource m_source;
  const ULONG m_rate;
  const std::uint64_t m_frames;
  bool m_first = true;  // no line read yet but skipped ones
  bool m_table = false;
  SColumns m_columns;
  std::unordered_set<std::string> m_selections;
  std::string m_quoted[3];  // the quoted fields of the line being read
  bool m_sawPoint = false;
  bool m_sawRange = false;
  std::vector<SClip> m_clips;
  std::vector<SSplitPoint> m_points;  // keyed by their lines
};

}  // namespace

SListSource ListSourceOf(const CWave& source) {
  return SListSource{source.Name(), source.Header().SamplesPerSec(), source.FramesHeld()};
}

void RefuseLine(const char* fileName, ULONG line, const std::string& what) {
  throw CString("%s:%lu: %s", fileName, static_cast<unsigned long>(line), what.c_str());
}

std::vector<SClip> SplitAt(std::vector<SSplitPoint> points, std::uint64_t frames,
                           const std::function<void(const SSplitPoint&, const SSplitPoint&)>& sameFrame) {
  std::stable_sort(points.begin(), points.end(),
                   [](const SSplitPoint& a, const SSplitPoint& b) { return a.frame < b.frame; });
  std::vector<SClip> pieces;
  pieces.reserve(points.size() + 1);
  std::uint64_t from = 0;
  std::string label;
  for (std::size_t k = 0; k < points.size(); ++k) {
    SSplitPoint& p = points[k];
    if (k != 0 && p.frame == points[k - 1].frame) sameFrame(points[k - 1], p);
    if (p.frame > from) pieces.push_back(SClip{from, p.frame - from, std::move(label)});
    from = p.frame;
    label = std::move(p.label);
  }
  pieces.push_back(SClip{from, frames - from, std::move(label)});
  return pieces;
}

std::vector<SClip> ReadCutList(const char* fileName, const SListSource& source, std::vector<std::string>* notes) {
  // A WAV file is told by its first bytes, the other kinds by their first lines,
  // which the reader of the kind then gets again.
  if (!IsStandardStreamWord(fileName) && IsWavFile(fileName)) return ReadMarkerList(fileName, source);
  CListLines lines(fileName);
  const bool sheet = IsCueSheet(lines);
  lines.Rewind();
  if (sheet) return ReadCueSheet(lines, source, notes);
  return CListReading(lines, source).Clips();
}

CSplitPieces::CSplitPieces(const char* splitTime, const SListSource& source) : m_rate(source.rate) {
  // ReadTime accepted the text when the command line was read: a time, with one
  // diagnostics word at most behind it. A piece of less than one frame would
  // leave some pieces without frames.
  if (!ReadExactTime(WithoutDiagnosticsWord(splitTime), m_time) || FramesAt(m_time, m_rate) == 0)
    throw CString("split time %s gives no frames in file %s", QuoteValue(splitTime).c_str(), source.name);
}

SClip CSplitPieces::Piece(std::uint64_t i) const {
  const std::uint64_t start = NearestFrameAt(m_time, m_rate, i);
  return SClip{start, NearestFrameAt(m_time, m_rate, i + 1) - start, std::string()};
}

std::vector<SClip> SplitPieces(const char* splitTime, const SListSource& source) {
  const CSplitPieces split(splitTime, source);
  std::vector<SClip> pieces;
  for (std::uint64_t i = 0;; ++i) {
    SClip piece = split.Piece(i);
    if (piece.start >= source.frames) break;
    piece.count = std::min(piece.count, source.frames - piece.start);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

void CheckRisingClips(const char* fileName, const std::vector<SClip>& clips) {
  constexpr char kWhat[] = "the clips of a stream must be in rising order and not overlap";
  for (std::size_t i = 1; i < clips.size(); ++i) {
    if (clips[i].start >= clips[i - 1].start + clips[i - 1].count) continue;
    if (clips[i].line == 0) throw CString("%s: %s", fileName, kWhat);  // a list of no lines (markers)
    RefuseLine(fileName, clips[i].line, kWhat);
  }
}

#include "app/CutList.h"

#include <algorithm>
#include <string_view>

#include "app/ExactTime.h"
#include "app/ValueText.h"
#include "lib/Mem/CString.h"
#include "platform/file.h"
#include "platform/reason.h"
#include "wave/FormatTime.h"

namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// The lines of a file, read through a buffer; each line without its line feed
// and trailing CR, the first without a UTF-8 byte-order mark.
class CLineReader {
public:
  explicit CLineReader(const char* name) : m_name(name) {
    ULONG action = 0;
    const APIRET rc = DosOpen(name, &m_handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                              OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, nullptr);
    if (rc != NO_ERROR) {
      m_handle = 0;
      throw CString("can not open file %s, rc = %lu (%s)", name, static_cast<unsigned long>(rc),
                    PlatformErrorReason(rc, PlatformFileErrorNumber()));
    }
  }
  ~CLineReader() {
    if (m_handle != 0) DosClose(m_handle);
  }
  CLineReader(const CLineReader&) = delete;
  CLineReader& operator=(const CLineReader&) = delete;

  // The next line into line; false at the end of the file.
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      if (m_at == m_buffer.size()) {
        if (m_ended) {
          if (line.empty() && !m_partial) return false;
          break;
        }
        Fill();
        continue;
      }
      const std::size_t feed = m_buffer.find('\n', m_at);
      const std::size_t end = feed == std::string::npos ? m_buffer.size() : feed;
      line.append(m_buffer, m_at, end - m_at);
      m_partial = true;
      m_at = end;
      if (feed != std::string::npos) {
        ++m_at;
        break;
      }
    }
    m_partial = false;
    ++m_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (m_number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    return true;
  }
  ULONG Number() const { return m_number; }
  const char* Name() const { return m_name; }

private:
  void Fill() {
    m_buffer.resize(65536);
    ULONG got = 0;
    const APIRET rc = DosRead(m_handle, m_buffer.data(), static_cast<ULONG>(m_buffer.size()), &got);
    if (rc != NO_ERROR)
      throw CString("ReadError %lu (%s) on file %s", static_cast<unsigned long>(rc),
                    PlatformErrorReason(rc, PlatformFileErrorNumber()), m_name);
    m_buffer.resize(got);
    m_at = 0;
    if (got == 0) m_ended = true;
  }

  const char* m_name;
  HFILE m_handle = 0;
  std::string m_buffer;
  std::size_t m_at = 0;
  bool m_ended = false;
  bool m_partial = false;
  ULONG m_number = 0;
};

// A refusal of one line: "FILE:LINE: " and what is wrong.
[[noreturn]] void Refuse(const CLineReader& reader, const std::string& what) {
  throw CString("%s:%lu: %s", reader.Name(), static_cast<unsigned long>(reader.Number()), what.c_str());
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

SFields SplitLine(std::string_view line) {
  SFields f;
  const char separator = line.find('\t') != std::string_view::npos  ? '\t'
                         : line.find(',') != std::string_view::npos ? ','
                                                                    : ' ';
  if (separator != ' ') {
    // Blanks around a field (", " between them) are no part of it; a label keeps
    // the blanks inside and behind it.
    const auto trimmed = [](std::string_view v) {
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
      return v;
    };
    const std::size_t first = line.find(separator);
    f.start = trimmed(line.substr(0, first));
    if (first == std::string_view::npos) return f;
    const std::string_view rest = line.substr(first + 1);
    const std::size_t second = rest.find(separator);
    f.end = trimmed(rest.substr(0, second));
    if (second != std::string_view::npos) {
      f.label = rest.substr(second + 1);
      while (!f.label.empty() && f.label.front() == ' ') f.label.remove_prefix(1);
    }
    return f;
  }
  // Blanks: runs of them separate START from END and END from the label.
  std::size_t at = line.find_first_not_of(' ');
  if (at == std::string_view::npos) return f;
  std::size_t end = line.find(' ', at);
  f.start = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  at = line.find_first_not_of(' ', end == std::string_view::npos ? line.size() : end);
  if (at == std::string_view::npos) return f;
  end = line.find(' ', at);
  f.end = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  at = line.find_first_not_of(' ', end == std::string_view::npos ? line.size() : end);
  if (at != std::string_view::npos) f.label = line.substr(at);
  return f;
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

std::string FormatFrames(std::uint64_t frames, ULONG rate) {
  char text[32];
  FormatTime(text, static_cast<double>(frames) / rate);
  return text;
}

// One line of the list as times, before they are resolved.
struct SEntry {
  SExactTime start;
  SExactTime end;
  bool point;
  ULONG line;
  std::string label;
  std::string startText;
  std::string endText;
};

}  // namespace

std::vector<SClip> ReadCutList(const char* fileName, const CWave& source) {
  CLineReader reader(fileName);
  const ULONG rate = source.Header().SamplesPerSec();
  const std::uint64_t frames = source.FrameCount();
  std::vector<SClip> clips;
  std::vector<SEntry> points;
  bool sawPoint = false;
  bool sawRange = false;
  bool table = false;
  bool first = true;
  SColumns columns;
  std::vector<std::string> selections;
  std::string line;

  while (reader.Next(line)) {
    // Lines of blanks count as empty ones; a line whose first field is empty
    // (",2.0", a tab first) is read and refused below.
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#' || line.front() == '\\') continue;
    if (first) {
      first = false;
      if (ReadColumns(line, columns)) {
        table = true;
        continue;
      }
    }
    SFields f;
    if (table) {
      const std::vector<std::string_view> fields = SplitAtTabs(line);
      const auto field = [&](int column) -> std::string_view {
        return column >= 0 && static_cast<std::size_t>(column) < fields.size() ? fields[column] : std::string_view();
      };
      if (field(columns.begin).empty() || field(columns.end).empty())
        Refuse(reader, "no Begin Time (s) or End Time (s) in this line");
      if (columns.selection >= 0) {
        // One clip per selection, whatever the number of views that list it.
        const std::string number(field(columns.selection));
        if (std::find(selections.begin(), selections.end(), number) != selections.end()) continue;
        selections.push_back(number);
      }
      f.start = field(columns.begin);
      f.end = field(columns.end);
      f.label = field(columns.annotation);
    } else {
      f = SplitLine(line);
    }
    SEntry entry;
    entry.start = TimeOf(reader, f.start);
    entry.end = f.end.empty() ? entry.start : TimeOf(reader, f.end);
    entry.point = f.end.empty() || SameTime(entry.start, entry.end);
    entry.line = reader.Number();
    entry.label = std::string(f.label);
    entry.startText = std::string(f.start);
    entry.endText = std::string(f.end);
    if (entry.point ? sawRange : sawPoint)
      Refuse(reader, entry.point ? "a point among ranges: a list holds either ranges or split points"
                                 : "a range among points: a list holds either ranges or split points");
    (entry.point ? sawPoint : sawRange) = true;

    const std::uint64_t start = FramesAt(entry.start, rate);
    if (start >= frames)
      Refuse(reader, "start " + FormatFrames(start, rate) + " lies at or past the end of file " + source.Name() +
                         ", which holds " + std::to_string(frames) + " frames");
    if (entry.point) {
      points.push_back(std::move(entry));
      continue;
    }
    const std::uint64_t end = FramesAt(entry.end, rate);
    if (end < start) Refuse(reader, "end " + std::string(f.end) + " lies before start " + std::string(f.start));
    if (end == start) Refuse(reader, "the clip has no frames at " + std::to_string(rate) + " frames per second");
    clips.push_back(SClip{start, std::min(end, frames) - start, entry.label});
  }
  if (!points.empty()) {
    // Split points, in the order of their frames.
    std::stable_sort(points.begin(), points.end(), [rate](const SEntry& a, const SEntry& b) {
      return FramesAt(a.start, rate) < FramesAt(b.start, rate);
    });
    // A first point at frame 0 only names the first piece; any later point on the
    // frame of the one before it would start a piece without frames.
    std::uint64_t from = 0;
    std::string label;
    for (std::size_t k = 0; k < points.size(); ++k) {
      const SEntry& p = points[k];
      const std::uint64_t at = FramesAt(p.start, rate);
      if (at == from && k != 0) {
        throw CString("%s:%lu: the piece this point starts has no frames", fileName,
                      static_cast<unsigned long>(p.line));
      }
      if (at > from) clips.push_back(SClip{from, at - from, label});
      from = at;
      label = p.label;
    }
    clips.push_back(SClip{from, frames - from, label});
  }
  if (clips.empty()) throw CString("%s: holds no clips", fileName);
  return clips;
}

std::vector<SClip> SplitPieces(const char* splitTime, const CWave& source) {
  const ULONG rate = source.Header().SamplesPerSec();
  const std::uint64_t frames = source.FrameCount();
  SExactTime t;
  // ReadTime accepted the text when the command line was read.
  std::string text(splitTime);
  for (const std::string_view word : {std::string_view("/ExcSignal"), std::string_view("/ExcDump")})
    if (text.size() > word.size() && text.ends_with(word)) text.resize(text.size() - word.size());
  if (!ReadExactTime(text, t) || FramesAt(t, rate) == 0)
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

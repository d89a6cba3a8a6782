#include "app/CueSheet.h"

#include <cstdint>
#include <string_view>

#include "app/FrameTime.h"
#include "app/ValueText.h"
#include "lib/Mem/CString.h"

namespace {

// The keywords a sheet may start with (REM lines before them aside).
constexpr const char* kKeywords[] = {"CATALOG",   "CDTEXTFILE", "FILE",   "FLAGS",      "INDEX", "ISRC",
                                     "PERFORMER", "POSTGAP",    "PREGAP", "SONGWRITER", "TITLE", "TRACK"};
// The keywords whose lines say nothing about where tracks lie.
constexpr const char* kPassedOver[] = {"REM",     "PERFORMER",  "SONGWRITER", "ISRC",  "FLAGS",
                                       "CATALOG", "CDTEXTFILE", "POSTGAP",    "PREGAP"};

// 75 ff a second; the most digits a number of a sheet has.
constexpr ULONG kCdFramesPerSecond = 75;
constexpr ULONG kSecondsPerMinute = 60;
constexpr std::size_t kMaxDigits = 9;

const char* const kFileForm = "FILE takes a name and a type";
const char* const kTrackForm = "TRACK takes a number and a type";
const char* const kIndexForm = "INDEX takes a number and a time mm:ss:ff";

// A CR the line reader left (a line that ended in more than one) counts as one.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view v) {
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  return v;
}

// The first word of v (blanks and tabs before it skipped), v moved past it.
std::string_view TakeWord(std::string_view& v) {
  std::size_t at = 0;
  while (at < v.size() && IsBlank(v[at])) ++at;
  std::size_t end = at;
  while (end < v.size() && !IsBlank(v[end])) ++end;
  const std::string_view word = v.substr(at, end - at);
  v.remove_prefix(end);
  return word;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The word is the keyword, in any case.
bool Is(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Upper(word[i]) != keyword[i]) return false;
  return true;
}

template <std::size_t N>
bool IsOneOf(std::string_view word, const char* const (&keywords)[N]) {
  for (const char* keyword : keywords)
    if (Is(word, keyword)) return true;
  return false;
}

// 1 to kMaxDigits decimal digits.
bool ReadDigits(std::string_view word, ULONG& value) {
  if (word.empty() || word.size() > kMaxDigits) return false;
  value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<ULONG>(c - '0');
  }
  return true;
}

// mm:ss:ff, three numbers of digits.
bool ReadMsf(std::string_view word, ULONG (&msf)[3]) {
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t colon = i < 2 ? word.find(':') : std::string_view::npos;
    if (i < 2 && colon == std::string_view::npos) return false;
    if (!ReadDigits(word.substr(0, colon), msf[i])) return false;
    word.remove_prefix(i < 2 ? colon + 1 : word.size());
  }
  return true;
}

// The frame of mm:ss:ff at rate: whole seconds exactly, ff to the nearest frame,
// halves up; all ones where it does not fit 64 bits.
std::uint64_t FrameOf(const ULONG (&msf)[3], ULONG rate) {
  using U128 = unsigned __int128;
  const U128 frame = (U128{msf[0]} * kSecondsPerMinute + msf[1]) * rate +
                     (2 * U128{msf[2]} * rate + kCdFramesPerSecond) / (2 * kCdFramesPerSecond);
  return frame > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(frame);
}

// A title or name without the blanks and the quotes around it.
std::string_view Unquoted(std::string_view v) {
  v = Trimmed(v);
  if (!v.empty() && v.front() == '"') {
    v.remove_prefix(1);
    if (!v.empty() && v.back() == '"') v.remove_suffix(1);
  }
  return v;
}

struct STrack {
  std::string number;  // as typed, quoted for messages
  ULONG value = 0;     // the number it stands for
  ULONG line = 0;      // of its TRACK line
  std::string label;
  bool indexed = false;  // an INDEX 01 line is read
  bool started = false;  // and its time taken
  std::uint64_t start = 0;
  std::string startText;  // the time of its INDEX 01, quoted for messages
};

class CSheetReading {
public:
  CSheetReading(CListLines& lines, const SListSource& source) : m_lines(lines), m_source(source) {}

  std::vector<SClip> Clips(std::vector<std::string>* notes) {
    std::string line;
    while (m_lines.Next(line)) Read(line);
    EndTrack();
    if (m_tracks.empty()) throw CString("%s: holds no clips", m_lines.Name());
    const STrack& first = m_tracks.front();
    if (first.start != 0 && notes != nullptr)
      notes->push_back(FramesAsTime(first.start, m_source.rate) + " before track " + std::to_string(first.value) +
                       " left out");
    std::vector<SClip> clips;
    clips.reserve(m_tracks.size());
    for (std::size_t k = 0; k < m_tracks.size(); ++k) {
      const std::uint64_t end = k + 1 < m_tracks.size() ? m_tracks[k + 1].start : m_source.frames;
      clips.push_back(SClip{m_tracks[k].start, end - m_tracks[k].start, std::move(m_tracks[k].label)});
    }
    return clips;
  }

private:
  void Read(std::string_view line) {
    std::string_view rest = line;
    const std::string_view word = TakeWord(rest);
    if (word.empty() || IsOneOf(word, kPassedOver)) return;
    if (Is(word, "FILE")) {
      File(rest);
    } else if (Is(word, "TRACK")) {
      Track(rest);
    } else if (Is(word, "INDEX")) {
      Index(rest);
    } else if (Is(word, "TITLE")) {
      // Before the first track the disc's title.
      if (!m_tracks.empty()) m_tracks.back().label = std::string(Unquoted(rest));
    } else {
      Fault("unknown keyword \"" + QuoteValue(word) + "\"");
    }
  }

  void File(std::string_view rest) {
    if (m_haveFile) Fault("a second FILE line: the sheet must describe one file");
    rest = Trimmed(rest);
    if (!rest.empty() && rest.front() == '"') {
      const std::size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) Fault(kFileForm);
      rest.remove_prefix(close + 1);
    } else {
      TakeWord(rest);
    }
    const std::string_view type = Trimmed(rest);
    if (type.empty()) Fault(kFileForm);
    if (!Is(type, "WAVE")) Fault("file type \"" + QuoteValue(type) + "\" is not WAVE");
    m_haveFile = true;
  }

  void Track(std::string_view rest) {
    if (!m_haveFile) Fault("TRACK before the FILE line");
    EndTrack();
    const std::string_view number = TakeWord(rest);
    const std::string_view type = TakeWord(rest);
    ULONG value = 0;
    if (!ReadDigits(number, value) || type.empty() || !Trimmed(rest).empty()) Fault(kTrackForm);
    if (!Is(type, "AUDIO")) Fault("track " + QuoteValue(number) + " is " + QuoteValue(type) + ", not AUDIO");
    STrack& track = m_tracks.emplace_back();
    track.number = QuoteValue(number);
    track.value = value;
    track.line = m_lines.Number();
  }

  void Index(std::string_view rest) {
    if (m_tracks.empty()) Fault("INDEX outside a track");
    const std::string_view number = TakeWord(rest);
    const std::string_view time = TakeWord(rest);
    ULONG value = 0;
    if (!ReadDigits(number, value)) Fault(kIndexForm);
    if (value == 1) m_tracks.back().indexed = true;
    if (time.empty() || !Trimmed(rest).empty()) Fault(kIndexForm);
    ULONG msf[3];
    if (!ReadMsf(time, msf)) Fault("time \"" + QuoteValue(time) + "\" is not mm:ss:ff");
    if (msf[1] >= kSecondsPerMinute) Fault("ss of 60 or more in " + QuoteValue(time));
    if (msf[2] >= kCdFramesPerSecond) Fault("ff of 75 or more in " + QuoteValue(time));
    const std::uint64_t frame = FrameOf(msf, m_source.rate);
    if (value == 1) Start(frame, QuoteValue(time));
    if (value == 0) Pregap(frame, time);
  }

  // The track before the current one, or null.
  const STrack* Before() const { return m_tracks.size() >= 2 ? &m_tracks[m_tracks.size() - 2] : nullptr; }

  void Start(std::uint64_t frame, std::string time) {
    STrack& track = m_tracks.back();
    if (track.started) Fault("a second INDEX 01 in track " + track.number);
    const STrack* before = Before();
    if (before != nullptr && frame <= before->start)
      Fault("INDEX 01 " + time + " does not lie above the one before, " + before->startText);
    if (frame >= m_source.frames)
      Fault("track " + track.number + " at " + time + " lies at or past the end of file " + m_source.name +
            ", which holds " + std::to_string(m_source.frames) + " frames");
    track.started = true;
    track.start = frame;
    track.startText = std::move(time);
  }

  // A pregap plays as the end of the track before, so it must not lie inside an
  // earlier one.
  void Pregap(std::uint64_t frame, std::string_view time) {
    const STrack* before = Before();
    if (before != nullptr && frame < before->start)
      Fault("INDEX 00 " + QuoteValue(time) + " lies below the INDEX 01 of the track before, " + before->startText);
  }

  void EndTrack() const {
    if (!m_tracks.empty() && !m_tracks.back().started) NoIndex01(m_tracks.back());
  }

  [[noreturn]] void NoIndex01(const STrack& track) const {
    RefuseLine(m_lines.Name(), track.line, "track " + track.number + " has no INDEX 01");
  }

  // The fault of the line read last, unless the current track lacks an INDEX 01
  // to its end: its TRACK line comes first.
  [[noreturn]] void Fault(const std::string& what) {
    const ULONG line = m_lines.Number();
    if (!m_tracks.empty() && !m_tracks.back().indexed && !Index01Follows()) NoIndex01(m_tracks.back());
    RefuseLine(m_lines.Name(), line, what);
  }

  // Whether an INDEX 01 line follows before the next TRACK line.
  bool Index01Follows() {
    std::string line;
    while (m_lines.Next(line)) {
      std::string_view rest = line;
      const std::string_view word = TakeWord(rest);
      if (Is(word, "TRACK")) return false;
      ULONG value = 0;
      if (Is(word, "INDEX") && ReadDigits(TakeWord(rest), value) && value == 1) return true;
    }
    return false;
  }

  CListLines& m_lines;
  const SListSource& m_source;
  bool m_haveFile = false;
  std::vector<STrack> m_tracks;
};

}  // namespace

bool IsCueSheet(CListLines& lines) {
  std::string line;
  bool first = true;
  while (lines.Next(line)) {
    std::string_view rest = line;
    const std::string_view word = TakeWord(rest);
    if (word.empty() || (first && Is(word, "REM"))) continue;
    if (first && !IsOneOf(word, kKeywords)) return false;
    first = false;
    if (Is(word, "FILE")) return true;
  }
  return false;
}

std::vector<SClip> ReadCueSheet(CListLines& lines, const SListSource& source, std::vector<std::string>* notes) {
  return CSheetReading(lines, source).Clips(notes);
}

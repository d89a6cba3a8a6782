// Reading a cut list (/CUTS:FILE) and the pieces of /SPLIT:T into clips of one
// source, every line checked and every clip resolved to frames before anything
// is written.
//
// A cut list is told apart by its content, in this order:
// - a WAV file (RIFF, RF64 or BW64 at byte 0, WAVE at byte 8): its own markers
//   (MarkerList.h), often those of the source itself.
// - a cue sheet: one clip per track (CueSheet.h).
// - a selection table: a header line naming the columns "Begin Time (s)" and
//   "End Time (s)" (and "Annotation", the label), tab-separated; a selection
//   listed once per view (the same "Selection" number again) gives one clip.
// - lines "START END [LABEL]": a tab separates the fields where the line holds
//   one, else a comma, else blanks; the label is the rest of the line after END.
//   Lines starting with "\" (the extra lines of one editor's label export) are
//   skipped.
// In the last two, empty lines and lines starting with "#" are skipped; a
// trailing CR and a UTF-8 byte-order mark on the first line are dropped; in a
// comma list a field in double quotes keeps its commas and loses its quotes (""
// is one quote), and a first line whose START is no time and holds a letter is a
// header and skipped. START and END take the time forms of /st, converted
// exactly to the nearest frame, halves up (ExactTime.h). When every line is a
// point (START = END, or START alone) the points split the source: [0, p1),
// [p1, p2), ..., [pn, end), each piece named by the label of the point that
// starts it. Otherwise every line is one clip [START, END), in list order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ExactTime.h"
#include "platform/types.h"
#include "wave/CWave.h"

struct SClip {
  std::uint64_t start;    // first frame
  std::uint64_t count;    // frames (cut to the end of the source)
  std::string label;      // as the list gives it, or empty
  bool cutAtEnd = false;  // its END lay past the end of the source
  ULONG line = 0;         // the list's line that gives it (0: none)
};

// What a list is planned against: the source's name, its rate and the frames it
// really holds (its header's figure cut to the file).
struct SListSource {
  const char* name;
  ULONG rate;
  std::uint64_t frames;
};
SListSource ListSourceOf(const CWave& source);

// The clips of the list file, of whichever kind it is. Throws "FILE:LINE: " and
// what is wrong for a line that does not parse or a clip the source cannot give
// (one that starts at or past its end, ends before it starts or has no frames),
// "can not open file" for a list that cannot be read, "FILE: holds no clips", and
// the messages of the marker and cue-sheet readers. notes (may be null) gets the
// lines the run says once before its first clip.
std::vector<SClip> ReadCutList(const char* fileName, const SListSource& source,
                               std::vector<std::string>* notes = nullptr);

// A refusal of one line of a list: throws "FILE:LINE: " and what is wrong.
[[noreturn]] void RefuseLine(const char* fileName, ULONG line, const std::string& what);

// A point that splits the source: its frame (below the end of the source), the
// label of the piece it starts, and what the list's reader knows it by (a line,
// an ID) for its messages.
struct SSplitPoint {
  std::uint64_t frame;
  std::string label;
  std::uint64_t key;
};

// The pieces the points cut a source of frames into: [0, p1), [p1, p2), ...,
// [pn, frames) in the order of the frames, each named by the point that starts
// it; a point at frame 0 only names the first piece. Two points on one frame are
// given to sameFrame (the earlier in the list first), which throws.
std::vector<SClip> SplitAt(std::vector<SSplitPoint> points, std::uint64_t frames,
                           const std::function<void(const SSplitPoint&, const SSplitPoint&)>& sameFrame);

// The pieces of splitTime (as typed) seconds, piece i starting at the frame
// nearest to i times it; the last piece is what is left. Throws "split time %s
// gives no frames in file %s".
std::vector<SClip> SplitPieces(const char* splitTime, const SListSource& source);

// The same pieces one at a time, for a source whose end is not known before it
// is read (a stream): piece i whole, whatever the source holds. Throws as
// SplitPieces does.
class CSplitPieces {
public:
  CSplitPieces(const char* splitTime, const SListSource& source);
  SClip Piece(std::uint64_t i) const;

private:
  SExactTime m_time;
  ULONG m_rate;
};

// The clips of a list that a stream gives, which it reads once, forward: each
// must start at or behind the end of the one before it. Throws "FILE:LINE: the
// clips of a stream must be in rising order and not overlap" ("FILE: ..." for
// a list without lines, a marker file).
void CheckRisingClips(const char* fileName, const std::vector<SClip>& clips);

/*
 * Turns the cue points of a WAV file into the clips of a cut list. IsWavFile tells such a file
 * from others by its first 12 bytes. ReadMarkerList takes the checked, frame-sorted markers from
 * MarkersAt, lets the earliest one settle whether the list holds ranges or split points, then
 * builds one clip per range or hands the points to SplitAt. Refusals are thrown as CString.
 */
#include "app/MarkerList.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/Mem/CString.h"
#include "platform/file.h"
#include "platform/reason.h"
#include "wave/CWave.h"
#include "wave/CuePoints.h"
#include "wave/WavForm.h"

namespace {

constexpr ULONG kFormBytes = 12;

unsigned long Number(std::uint64_t v) { return static_cast<unsigned long>(v); }

// What keeps the file's cue points from being read, as its refusal.
void CheckRead(const char* fileName, const SCueChunks& cues) {
  const char* chunk = cues.inAdtl ? "adtl list" : "cue chunk";
  switch (cues.result) {
    case ECueRead::kRead:
    // A file without a cue chunk passes here; MarkersAt then refuses it because its list of points
    // is empty.
    case ECueRead::kNoCueChunk: return;
    case ECueRead::kCountDisagrees: throw CString("file %s: its cue chunk's count disagrees with its size", fileName);
    case ECueRead::kPastFileEnd: throw CString("file %s: its %s runs past the end of the file", fileName, chunk);
    case ECueRead::kTooLarge: throw CString("file %s: its %s is larger than 16 MiB", fileName, chunk);
    case ECueRead::kReadFailed:
      throw CString("ReadError %lu (%s) on file %s", Number(cues.rc), PlatformErrorReason(cues.rc, cues.errorNumber),
                    fileName);
  }
}

// The markers of the file, in the order of their frames, read for a source of
// that rate.
std::vector<SMarker> MarkersAt(const char* fileName, ULONG rate, const char* sourceName) {
  const CWave file = CWave::Source(fileName);
  const SCueChunks cues = ReadCueChunks(file);
  CheckRead(fileName, cues);
  if (cues.points.empty()) throw CString("file %s holds no markers", fileName);
  // Its markers count frames at its own rate.
  const ULONG own = file.Header().SamplesPerSec();
  // Frame numbers are taken over unconverted, so at another rate they would mark other moments of
  // the source.
  if (own != rate)
    throw CString("file %s has %lu frames per second, the source %s %lu", fileName, Number(own), sourceName,
                  Number(rate));
  std::vector<SMarker> markers = MarkersOf(cues);
  // Stable, so markers on one frame keep the order MarkersOf gave them.
  std::stable_sort(markers.begin(), markers.end(),
                   [](const SMarker& a, const SMarker& b) { return a.frame < b.frame; });
  return markers;
}

}  // namespace

bool IsWavFile(const char* fileName) {
  if (PlatformPathKind(fileName, true) != EPathKind::kRegular) return false;
  HFILE handle = 0;
  ULONG action = 0;
  if (DosOpen(fileName, &handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
              OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, nullptr) != NO_ERROR)
    return false;
  BYTE head[kFormBytes];
  ULONG got = 0;
  // A file shorter than 12 bytes gives a short read and counts as no WAV file, so the comparisons
  // below see only bytes that were read.
  const bool read = PlatformReadAt(handle, 0, head, kFormBytes, &got) == NO_ERROR && got == kFormBytes;
  DosClose(handle);
  if (!read || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  for (const EWavForm form : {EWavForm::kRiff, EWavForm::kRf64, EWavForm::kBw64})
    if (std::memcmp(head, FormTag(form), 4) == 0) return true;
  return false;
}

std::vector<SClip> ReadMarkerList(const char* fileName, const SListSource& source) {
  std::vector<SMarker> markers = MarkersAt(fileName, source.rate, source.name);
  // The first marker tells whether the list holds ranges or split points.
  const bool ranges = markers.front().length != 0;
  std::vector<SClip> clips;
  std::vector<SSplitPoint> points;
  for (SMarker& m : markers) {
    if ((m.length != 0) != ranges)
      throw CString("file %s: marker %lu is a %s: a list holds either ranges or split points", fileName, Number(m.id),
                    ranges ? "point among ranges" : "range among points");
    // Past this check the frame is below source.frames, so the subtraction for a clip's length
    // can't wrap and a range keeps at least one frame.
    if (m.frame >= source.frames)
      throw CString("file %s: marker %lu at frame %lu lies past the end", fileName, Number(m.id), Number(m.frame));
    if (!ranges) {
      points.push_back(SSplitPoint{m.frame, std::move(m.label), m.id});
      continue;
    }
    // Widened first, so the sum is made in 64 bits. In a source of 1000 frames, a range at 900 of
    // length 200 ends at 1100: the clip gets 100 frames and its last field is true.
    const std::uint64_t end = std::uint64_t{m.frame} + m.length;
    clips.push_back(SClip{m.frame, std::min(end, source.frames) - m.frame, std::move(m.label), end > source.frames});
  }
  if (!ranges)
    clips = SplitAt(std::move(points), source.frames, [fileName](const SSplitPoint& a, const SSplitPoint& b) {
      throw CString("file %s: markers %lu and %lu both lie at frame %lu", fileName, Number(a.key), Number(b.key),
                    Number(a.frame));
    });
  return clips;
}

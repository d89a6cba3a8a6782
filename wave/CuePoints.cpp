#include "wave/CuePoints.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/file.h"
#include "wave/LittleEndian.h"

namespace {

using little_endian::Get32;

constexpr std::uint64_t kCuePointSize = 24;
// An adtl entry's ID, and an ltxt entry's ID and sample length.
constexpr std::size_t kIdSize = 4;
constexpr std::size_t kLtxtLengthEnd = 8;

bool IsAdtlList(HFILE handle, const SChunk& c) {
  BYTE type[4];
  ULONG got = 0;
  return c.Is("LIST") && c.size >= 4 && PlatformReadAt(handle, c.Body(), type, 4, &got) == NO_ERROR && got == 4 &&
         std::memcmp(type, "adtl", 4) == 0;
}

// The body of a chunk of at most kMaxMarkerChunkSize bytes that lies in the file;
// otherwise the fault is the result.
bool ReadBody(const CWave& wave, const SChunk& c, std::vector<BYTE>& body, SCueChunks& out) {
  if (c.size > kMaxMarkerChunkSize) {
    out.result = ECueRead::kTooLarge;
    return false;
  }
  if (c.Body() + c.size > wave.FileEnd()) {
    out.result = ECueRead::kPastFileEnd;
    return false;
  }
  body.resize(static_cast<std::size_t>(c.size));
  ULONG got = 0;
  const APIRET rc =
      body.empty() ? NO_ERROR : PlatformReadAt(wave.Handle(), c.Body(), body.data(), static_cast<ULONG>(c.size), &got);
  if (rc == NO_ERROR && got == c.size) return true;
  out.result = ECueRead::kReadFailed;
  out.rc = rc != NO_ERROR ? rc : ERROR_HANDLE_EOF;
  out.errorNumber = rc != NO_ERROR ? PlatformFileErrorNumber() : 0;
  return false;
}

bool ReadPoints(const std::vector<BYTE>& body, SCueChunks& out) {
  const std::uint64_t count = body.size() >= 4 ? Get32(body.data()) : 0;
  if (body.size() < 4 || body.size() != 4 + count * kCuePointSize) {
    out.result = ECueRead::kCountDisagrees;
    return false;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const BYTE* p = body.data() + 4 + i * kCuePointSize;
    SCuePoint point{Get32(p), Get32(p + 4), {}, Get32(p + 12), Get32(p + 16), Get32(p + 20)};
    std::memcpy(point.chunk, p + 8, sizeof point.chunk);
    out.points.push_back(point);
  }
  return true;
}

// Sub-chunks of a tag, a size and a body beginning with a point's ID; one whose
// size runs past the list ends it.
void ReadEntries(const std::vector<BYTE>& body, SCueChunks& out) {
  for (std::size_t at = 4; at + 8 <= body.size();) {
    const ULONG size = Get32(body.data() + at + 4);
    if (size > body.size() - at - 8) break;
    if (size >= kIdSize) {
      SAdtlEntry entry;
      std::memcpy(entry.tag, body.data() + at, 4);
      const auto from = body.begin() + static_cast<std::ptrdiff_t>(at + 8);
      entry.body.assign(from, from + size);
      out.entries.push_back(std::move(entry));
    }
    at += 8 + static_cast<std::size_t>(size) + (size & 1u);
  }
}

// The text of a labl or note entry: behind the ID, up to its NUL.
std::string TextOf(const SAdtlEntry& entry) {
  const auto from = entry.body.begin() + kIdSize;
  return std::string(from, std::find(from, entry.body.end(), BYTE{0}));
}

}  // namespace

ULONG SAdtlEntry::Id() const { return Get32(body.data()); }

bool SAdtlEntry::Is(const char (&name)[5]) const { return std::memcmp(tag, name, 4) == 0; }

SCueChunks ReadCueChunks(const CWave& wave) {
  SCueChunks out;
  bool haveCue = false;
  std::vector<BYTE> body;
  for (const SChunk& c : wave.Chunks()) {
    const bool cue = c.Is("cue ") && !haveCue;
    if (!cue && !IsAdtlList(wave.Handle(), c)) continue;
    out.inAdtl = !cue;
    if (!ReadBody(wave, c, body, out)) return out;
    if (cue) {
      haveCue = true;
      if (!ReadPoints(body, out)) return out;
    } else {
      ReadEntries(body, out);
    }
  }
  out.inAdtl = false;
  out.result = haveCue ? ECueRead::kRead : ECueRead::kNoCueChunk;
  return out;
}

std::vector<SMarker> MarkersOf(const SCueChunks& cues) {
  std::vector<SMarker> markers;
  markers.reserve(cues.points.size());
  // Every point of an ID gets that ID's entries.
  std::unordered_map<ULONG, std::vector<std::size_t>> pointsOf;
  for (const SCuePoint& p : cues.points) {
    pointsOf[p.id].push_back(markers.size());
    SMarker& m = markers.emplace_back();
    m.id = p.id;
    m.frame = p.sampleOffset;
  }
  // Where a label came from: a labl entry wins over a note, the first of each
  // over later ones.
  enum class EFrom : BYTE { kNone, kNote, kLabl };
  std::vector<EFrom> from(markers.size(), EFrom::kNone);
  for (const SAdtlEntry& entry : cues.entries) {
    const auto found = pointsOf.find(entry.Id());
    if (found == pointsOf.end()) continue;
    const EFrom kind = entry.Is("labl") ? EFrom::kLabl : entry.Is("note") ? EFrom::kNote : EFrom::kNone;
    for (const std::size_t i : found->second) {
      SMarker& m = markers[i];
      if (kind > from[i]) {
        m.label = TextOf(entry);
        from[i] = kind;
      } else if (entry.Is("ltxt") && m.length == 0 && entry.body.size() >= kLtxtLengthEnd) {
        m.length = Get32(entry.body.data() + kIdSize);
      }
    }
  }
  return markers;
}

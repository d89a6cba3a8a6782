#include "wave/MetaChunks.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "wave/IxmlTime.h"
#include "wave/LittleEndian.h"

namespace {

using little_endian::Append32;
using little_endian::AppendTag;
using little_endian::Get32;
using little_endian::Put32;

constexpr std::uint64_t kCuePointSize = 24;
constexpr const char* kPastTheEnd = "left out: it runs past the end of the file";
constexpr const char* kUnreadable = "left out: it cannot be read";
constexpr const char* kPastSixtyFourBits = "carried unchanged: its time reference would pass 64 bits";
// An adtl region (ltxt): its point's ID, then its length in frames.
constexpr std::size_t kRegionLengthAt = 4;

// Reads n bytes at offset at, leaving the file pointer alone; false unless all n
// were read.
bool ReadWhole(HFILE handle, std::uint64_t at, void* buffer, ULONG n) {
  ULONG got = 0;
  return PlatformReadAt(handle, at, buffer, n, &got) == NO_ERROR && got == n;
}

// The body of a chunk that the plan holds (at most kMaxCueSize bytes).
bool ReadBody(HFILE handle, const SChunk& chunk, std::vector<BYTE>& out) {
  out.resize(static_cast<std::size_t>(chunk.size));
  return chunk.size == 0 || ReadWhole(handle, chunk.Body(), out.data(), static_cast<ULONG>(chunk.size));
}

// One line about a chunk that is left out or carried unchanged.
void Say(const CWave& source, const SChunk& chunk, const char* what) {
  std::printf("chunk %.4s of file %s %s\n", chunk.tag, source.Name(), what);
  std::fflush(stdout);
}

// The chunks that describe the sample data as a whole or only fill space: a
// target gets its own or none.
bool IsLeftOutSilently(const SChunk& c) {
  for (const char* tag : {"fmt ", "data", "fact", "ds64", "JUNK", "PAD ", "FLLR", "levl", "MD5 "})
    if (std::memcmp(c.tag, tag, 4) == 0) return true;
  return false;
}

// Chunks that hold positions in the samples which klipster does not move.
bool HoldsUnmovedPositions(const SChunk& c) { return c.Is("smpl") || c.Is("plst"); }

bool IsAdtlList(HFILE handle, const SChunk& c) {
  BYTE type[4];
  return c.Is("LIST") && c.size >= 4 && ReadWhole(handle, c.Body(), type, 4) && std::memcmp(type, "adtl", 4) == 0;
}

SCarriedChunk Held(const char* tag, std::vector<BYTE> body) {
  SCarriedChunk chunk;
  std::memcpy(chunk.tag, tag, 4);
  chunk.size = body.size();
  chunk.body = std::move(body);
  return chunk;
}

// Reads nothing: the chunk only notes the handle and the body's offset, which is why the first
// source must stay open until its bytes are copied.
SCarriedChunk Copied(const CWave& source, const SChunk& c) {
  SCarriedChunk chunk;
  std::memcpy(chunk.tag, c.tag, 4);
  chunk.size = c.size;
  chunk.from = source.Handle();
  chunk.fromOffset = c.Body();
  return chunk;
}

// Whether a chunk of the first source may be carried; says why where it may not
// and that is worth a line.
bool MayCarry(const CWave& source, const SChunk& c) {
  if (IsLeftOutSilently(c)) return false;
  if (!c.Within(source.FileEnd())) {
    Say(source, c, kPastTheEnd);
    return false;
  }
  // A 32-bit size field holds less (and 0xFFFFFFFF says "see ds64").
  if (c.size >= little_endian::kLargest32) {
    Say(source, c, "left out: 4 GiB or larger");
    return false;
  }
  if (HoldsUnmovedPositions(c)) {
    Say(source, c, "left out: it holds positions klipster does not move");
    return false;
  }
  return true;
}

// A bext chunk copied with its time reference replaced.
SCarriedChunk MovedBext(const CWave& source, const SChunk& c, std::uint64_t reference) {
  SCarriedChunk chunk = Copied(source, c);
  chunk.patched = true;
  chunk.patchAt = kBextTimeReferenceAt;
  chunk.patchValue = reference;
  return chunk;
}

// A reference moved by a frame count, false where it would pass 64 bits.
bool Moved(std::uint64_t reference, std::uint64_t frames, std::uint64_t* out) {
  if (reference > ~std::uint64_t{0} - frames) return false;
  *out = reference + frames;
  return true;
}

}  // namespace

// The cue and adtl chunks of a target as its parts add their points and labels.
// A point keeps its ID unless a point before it took that; then it gets the
// lowest free one.
struct CMetaPlan::SLandedCues {
  std::vector<BYTE> cue;   // the count (filled in by Finish), then 24 bytes a point
  std::vector<BYTE> adtl;  // "adtl", then the labels
  ULONG points = 0;
  std::set<ULONG> used;
  ULONG nextFree = 1;

  SLandedCues() {
    Append32(cue, 0);
    AppendTag(adtl, "adtl");
  }

  // A landed point: its ID in the target and the frames of its part from it on.
  struct SLanded {
    ULONG id;
    std::uint64_t room;
  };

  // The points of the part's source that lie in the part, where they land, and
  // their labels. A second point of one ID is left out within the source's first
  // cue chunk and joins from a later one (its labels stay with the first).
  void Land(const SCopiedPart& part, const SCues& cues) {
    std::map<ULONG, SLanded> landed;  // by the source's ID
    for (const SCuePoint& p : cues.points) {
      if (p.sampleOffset < part.start || p.sampleOffset - part.start >= part.count) continue;
      const std::uint64_t at = part.landing + (p.sampleOffset - part.start);
      if (at > 0xFFFFFFFFu) continue;  // a cue point holds 32 bits
      const bool seen = landed.count(p.id) != 0;
      if (seen && !p.later) continue;
      const SLanded point{AddPoint(p, at), part.count - (p.sampleOffset - part.start)};
      if (!seen) landed.emplace(p.id, point);
    }
    for (const SLabel& label : cues.labels) {
      const auto found = landed.find(label.Id());
      if (found != landed.end()) AddLabel(label, found->second);
    }
  }

  // The point at frame at of the target; its ID there.
  ULONG AddPoint(const SCuePoint& p, std::uint64_t at) {
    const ULONG id = UniqueId(p.id);
    Append32(cue, id);
    Append32(cue, at);
    cue.insert(cue.end(), p.rest, p.rest + sizeof p.rest);
    Append32(cue, at);
    ++points;
    return id;
  }

  ULONG UniqueId(ULONG wanted) {
    ULONG id = wanted;
    if (used.count(id) != 0) {
      while (used.count(nextFree) != 0) ++nextFree;
      id = nextFree;
    }
    used.insert(id);
    return id;
  }

  // The label with the ID its point has in the target; a region no longer than
  // what its part holds from its point on.
  void AddLabel(const SLabel& label, const SLanded& point) {
    AppendTag(adtl, label.tag);
    Append32(adtl, label.body.size());
    const std::size_t bodyAt = adtl.size();
    adtl.insert(adtl.end(), label.body.begin(), label.body.end());
    Put32(adtl.data() + bodyAt, point.id);
    const bool region = std::memcmp(label.tag, "ltxt", 4) == 0 && label.body.size() >= kRegionLengthAt + 4;
    if (region && Get32(label.body.data() + kRegionLengthAt) > point.room)
      Put32(adtl.data() + bodyAt + kRegionLengthAt, point.room);
    if ((label.body.size() & 1u) != 0) adtl.push_back(0);
  }

  void Finish() { Put32(cue.data(), points); }

  // Labels are carried only with points.
  void CarryCue(CTargetHeader& header) const {
    if (points != 0) header.Carry(Held("cue ", cue));
  }
  void CarryLabels(CTargetHeader& header) const {
    if (points != 0 && adtl.size() > 4) header.Carry(Held("LIST", adtl));
  }
};

// 0 stands for a body too short to hold an ID; ReadCues keeps no such label.
ULONG CMetaPlan::SLabel::Id() const { return body.size() >= 4 ? Get32(body.data()) : 0; }

CMetaPlan::CMetaPlan(const CWave& first) : m_first(first) {
  bool haveFormat = false;
  for (const SChunk& c : first.Chunks()) {
    // The first "fmt " is the format, the target's own; a later one is none.
    if (c.Is("fmt ") && std::exchange(haveFormat, true)) {
      Say(first, c, "left out: a second format chunk");
      continue;
    }
    if (MayCarry(first, c)) Plan(c);
  }
  m_cues.emplace_back();
  ReadCues(first, false, m_cues.back());
}

ULONG CMetaPlan::AddSource(const CWave& source) {
  m_cues.emplace_back();
  ReadCues(source, true, m_cues.back());
  return static_cast<ULONG>(m_cues.size() - 1);
}

void CMetaPlan::Plan(const SChunk& c) {
  if (c.Is("bext")) {
    PlanBext(c);
  } else if (c.Is("iXML")) {
    PlanIxml(c);
  } else if (c.Is("cue ")) {
    // The first cue chunk gives the place of the target's one; ReadCues reads
    // every one.
    if (!Planned(EKind::kCue)) m_items.push_back(SItem{EKind::kCue, c});
  } else if (IsAdtlList(m_first.Handle(), c)) {
    if (!Planned(EKind::kAdtl)) m_items.push_back(SItem{EKind::kAdtl, c});
  } else {
    m_items.push_back(SItem{EKind::kAsIs, c});
  }
}

bool CMetaPlan::Planned(EKind kind) const {
  for (const SItem& item : m_items)
    if (item.kind == kind) return true;
  return false;
}

void CMetaPlan::CarryUnchanged(const SChunk& c, const char* why) {
  Say(m_first, c, why);
  m_items.push_back(SItem{EKind::kAsIs, c});
}

void CMetaPlan::PlanBext(const SChunk& c) {
  BYTE reference[8];
  if (c.size < kBextMinSize ||
      !ReadWhole(m_first.Handle(), c.Body() + kBextTimeReferenceAt, reference, sizeof reference)) {
    CarryUnchanged(c, "carried unchanged: shorter than 346 bytes");
    return;
  }
  // Each bext chunk keeps its own reference, moved; iXML follows the first.
  const std::uint64_t value = little_endian::Get64(reference);
  if (!m_haveBext) m_bextReference = value;
  m_haveBext = true;
  m_items.push_back(SItem{EKind::kBext, c, value});
}

void CMetaPlan::PlanIxml(const SChunk& c) {
  if (c.size > kMaxIxmlSize) {
    CarryUnchanged(c, "carried unchanged: larger than 1 MiB");
    return;
  }
  std::vector<BYTE> body;
  std::string probe;
  if (ReadBody(m_first.Handle(), c, body)) probe.assign(body.begin(), body.end());
  if (body.size() != c.size || !MoveIxmlTime(probe, std::nullopt, 0, m_first.Header().SamplesPerSec())) {
    CarryUnchanged(c, "carried unchanged: its time elements cannot be read");
    return;
  }
  m_items.push_back(SItem{EKind::kIxml, c, 0, std::string(body.begin(), body.end())});
}

void CMetaPlan::ReadCues(const CWave& source, bool sayPastEnd, SCues& out) {
  const HFILE handle = source.Handle();
  bool haveCue = false;
  for (const SChunk& c : source.Chunks()) {
    const bool cue = c.Is("cue ");
    if (!cue && !IsAdtlList(handle, c)) continue;
    if (!c.Within(source.FileEnd())) {
      if (sayPastEnd) Say(source, c, kPastTheEnd);
      continue;
    }
    if (c.size > kMaxCueSize) {
      Say(source, c, "left out: larger than 16 MiB");
      continue;
    }
    std::vector<BYTE> body;
    if (!ReadBody(handle, c, body)) {
      Say(source, c, kUnreadable);
      continue;
    }
    if (cue)
      ReadPoints(source, c, body, std::exchange(haveCue, true), out);
    else
      ReadLabels(body, out);
  }
}

void CMetaPlan::ReadPoints(const CWave& source, const SChunk& c, const std::vector<BYTE>& body, bool later,
                           SCues& out) {
  const std::uint64_t count = body.size() >= 4 ? Get32(body.data()) : 0;
  if (body.size() < 4 || body.size() != 4 + count * kCuePointSize) {
    Say(source, c, "left out: its count disagrees with its size");
    return;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const BYTE* p = body.data() + 4 + i * kCuePointSize;
    SCuePoint point{Get32(p), {}, Get32(p + 20), later};
    std::memcpy(point.rest, p + 8, sizeof point.rest);
    out.points.push_back(point);
  }
}

void CMetaPlan::ReadLabels(const std::vector<BYTE>& body, SCues& out) {
  // Sub-chunks of a tag, a size and a body beginning with a point's ID; one whose
  // size runs past the list ends it.
  for (std::size_t at = 4; at + 8 <= body.size();) {
    const ULONG size = Get32(body.data() + at + 4);
    if (size > body.size() - at - 8) break;
    SLabel label;
    std::memcpy(label.tag, body.data() + at, 4);
    label.body.assign(body.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      body.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
    if (size >= 4) out.labels.push_back(std::move(label));
    at += 8 + size + (size & 1u);
  }
}

void CMetaPlan::CarryInto(CTargetHeader& header, std::span<const SCopiedPart> parts) const {
  const std::uint64_t firstFrame = parts.empty() ? 0 : parts.front().start;
  SLandedCues cues;
  for (const SCopiedPart& part : parts)
    if (part.source < m_cues.size()) cues.Land(part, m_cues[part.source]);
  cues.Finish();

  for (const SItem& item : m_items) CarryItem(header, item, firstFrame, cues);
  // Points of later sources where the first source has no cue chunk.
  if (!Planned(EKind::kCue)) cues.CarryCue(header);
  if (!Planned(EKind::kAdtl)) cues.CarryLabels(header);
}

void CMetaPlan::CarryItem(CTargetHeader& header, const SItem& item, std::uint64_t firstFrame,
                          const SLandedCues& cues) const {
  switch (item.kind) {
    case EKind::kAsIs: header.Carry(Copied(m_first, item.chunk)); break;
    case EKind::kBext: CarryBext(header, item, firstFrame); break;
    case EKind::kIxml: CarryIxml(header, item, firstFrame); break;
    case EKind::kCue: cues.CarryCue(header); break;
    case EKind::kAdtl: cues.CarryLabels(header); break;
  }
}

void CMetaPlan::CarryBext(CTargetHeader& header, const SItem& item, std::uint64_t firstFrame) const {
  std::uint64_t moved = 0;
  if (Moved(item.timeReference, firstFrame, &moved)) {
    header.Carry(MovedBext(m_first, item.chunk, moved));
    return;
  }
  Say(m_first, item.chunk, kPastSixtyFourBits);
  header.Carry(Copied(m_first, item.chunk));
}

// The iXML text with its time elements moved by the first frame, iXML's own
// reference following the first bext chunk's where there is one and it moves.
void CMetaPlan::CarryIxml(CTargetHeader& header, const SItem& item, std::uint64_t firstFrame) const {
  std::uint64_t bextMoved = 0;
  const bool followBext = m_haveBext && Moved(m_bextReference, firstFrame, &bextMoved);
  std::string xml = item.xml;
  if (!MoveIxmlTime(xml, followBext ? std::optional<std::uint64_t>(bextMoved) : std::nullopt, firstFrame,
                    m_first.Header().SamplesPerSec()))
    Say(m_first, item.chunk, kPastSixtyFourBits);
  header.Carry(Held("iXML", std::vector<BYTE>(xml.begin(), xml.end())));
}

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
    Say(source, c, "left out: it runs past the end of the file");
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

  // The points of the part's source that lie in the part, where they land, and
  // their labels.
  void Land(const SCopiedPart& part, const SCues& cues) {
    std::map<ULONG, ULONG> idOf;  // the source's ID: the target's
    for (const SCuePoint& p : cues.points) {
      if (p.sampleOffset < part.start || p.sampleOffset - part.start >= part.count) continue;
      const std::uint64_t at = part.landing + (p.sampleOffset - part.start);
      if (at > 0xFFFFFFFFu || idOf.count(p.id) != 0) continue;  // a cue point holds 32 bits
      idOf[p.id] = AddPoint(p, at);
    }
    for (const SLabel& label : cues.labels) {
      const auto found = idOf.find(label.Id());
      if (found != idOf.end()) AddLabel(label, found->second);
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

  // The label with the ID its point has in the target.
  void AddLabel(const SLabel& label, ULONG id) {
    AppendTag(adtl, label.tag);
    Append32(adtl, label.body.size());
    const std::size_t bodyAt = adtl.size();
    adtl.insert(adtl.end(), label.body.begin(), label.body.end());
    Put32(adtl.data() + bodyAt, id);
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

ULONG CMetaPlan::SLabel::Id() const { return body.size() >= 4 ? Get32(body.data()) : 0; }

CMetaPlan::CMetaPlan(const CWave& first) : m_first(first) {
  for (const SChunk& c : first.Chunks())
    if (MayCarry(first, c)) Plan(c);
  m_cues.emplace_back();
  ReadCues(first, m_cues.back());
}

ULONG CMetaPlan::AddSource(const CWave& source) {
  m_cues.emplace_back();
  ReadCues(source, m_cues.back());
  return static_cast<ULONG>(m_cues.size() - 1);
}

void CMetaPlan::Plan(const SChunk& c) {
  if (c.Is("bext")) {
    PlanBext(c);
  } else if (c.Is("iXML") && !Planned(EKind::kIxml)) {
    PlanIxml(c);
  } else if (c.Is("cue ")) {
    // The first cue chunk gives the place of the target's one; ReadCues reads it.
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
  m_ixml.assign(body.begin(), body.end());
  m_items.push_back(SItem{EKind::kIxml, c});
}

void CMetaPlan::ReadCues(const CWave& source, SCues& out) {
  const HFILE handle = source.Handle();
  bool haveCue = false;
  for (const SChunk& c : source.Chunks()) {
    if (!c.Within(source.FileEnd())) continue;
    const bool cue = c.Is("cue ") && !haveCue;
    if (!cue && !IsAdtlList(handle, c)) continue;
    if (c.size > kMaxCueSize) {
      Say(source, c, "left out: larger than 16 MiB");
      continue;
    }
    std::vector<BYTE> body;
    if (!ReadBody(handle, c, body)) continue;
    if (cue) {
      haveCue = true;
      ReadPoints(source, c, body, out);
    } else {
      ReadLabels(body, out);
    }
  }
}

void CMetaPlan::ReadPoints(const CWave& source, const SChunk& c, const std::vector<BYTE>& body, SCues& out) {
  const std::uint64_t count = body.size() >= 4 ? Get32(body.data()) : 0;
  if (body.size() < 4 || body.size() != 4 + count * kCuePointSize) {
    Say(source, c, "left out: its count disagrees with its size");
    return;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const BYTE* p = body.data() + 4 + i * kCuePointSize;
    SCuePoint point{Get32(p), {}, Get32(p + 20)};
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
    case EKind::kBext: header.Carry(MovedBext(m_first, item.chunk, item.timeReference + firstFrame)); break;
    case EKind::kIxml: header.Carry(MovedIxml(firstFrame)); break;
    case EKind::kCue: cues.CarryCue(header); break;
    case EKind::kAdtl: cues.CarryLabels(header); break;
  }
}

// The iXML text with its time elements moved by the first frame, iXML's own
// reference following the first bext chunk's where there is one.
SCarriedChunk CMetaPlan::MovedIxml(std::uint64_t firstFrame) const {
  std::string xml = m_ixml;
  MoveIxmlTime(xml, m_haveBext ? std::optional<std::uint64_t>(m_bextReference + firstFrame) : std::nullopt, firstFrame,
               m_first.Header().SamplesPerSec());
  return Held("iXML", std::vector<BYTE>(xml.begin(), xml.end()));
}

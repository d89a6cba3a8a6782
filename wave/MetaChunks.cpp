/*
 * Plans which chunks of the first source a target takes over, and puts them into target headers.
 * The constructor sorts that source's chunks into m_items, whose order becomes the order in the
 * target, and reads its cue points and labels; AddSource reads those of a further source under the
 * next index. CarryInto builds new cue and adtl bodies from the parts, then goes through m_items
 * and hands the header either a body held in memory or a place in the first source. It changes no
 * member, so one plan can serve several targets, but a source must be added before a part names
 * it.
 */
#include "wave/MetaChunks.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "wave/IxmlTime.h"
#include "wave/LittleEndian.h"

namespace {

using little_endian::Append32;
using little_endian::Get32;

// One point on disk: ID (4 bytes), position (4), the 12 bytes kept as rest, sample offset (4).
constexpr std::uint64_t kCuePointSize = 24;

// A short read counts as a failure. The source's file pointer is left behind the bytes read, so a
// caller that needs it elsewhere must set it again.
bool ReadAt(HFILE handle, std::uint64_t at, void* buffer, std::uint64_t n) {
  ULONG got = 0;
  return DosSetFilePtr(handle, static_cast<std::int64_t>(at), FILE_BEGIN, nullptr) == NO_ERROR &&
         DosRead(handle, buffer, static_cast<ULONG>(n), &got) == NO_ERROR && got == n;
}

// Callers check chunk.size against kMaxIxmlSize or kMaxCueSize first, because it becomes an
// allocation here and is narrowed to ULONG in ReadAt.
bool ReadBody(HFILE handle, const SChunk& chunk, std::vector<BYTE>& out) {
  out.resize(static_cast<std::size_t>(chunk.size));
  return chunk.size == 0 || ReadAt(handle, chunk.Body(), out.data(), chunk.size);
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

// A list of another type, or one whose type cannot be read, gives false, and the constructor then
// carries it as it is.
bool IsAdtlList(HFILE handle, const SChunk& c) {
  BYTE type[4];
  return c.Is("LIST") && c.size >= 4 && ReadAt(handle, c.Body(), type, 4) && std::memcmp(type, "adtl", 4) == 0;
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

}  // namespace

// 0 stands for a body too short to hold an ID; ReadCues keeps no such label.
ULONG CMetaPlan::SLabel::Id() const { return body.size() >= 4 ? Get32(body.data()) : 0; }

CMetaPlan::CMetaPlan(const CWave& first) : m_first(first) {
  const HFILE handle = first.Handle();
  bool haveCue = false;
  bool haveAdtl = false;
  for (const SChunk& c : first.Chunks()) {
    if (IsLeftOutSilently(c)) continue;
    // The pad byte of an odd-sized chunk is taken off, so a last chunk whose pad byte is absent
    // from the file still counts as whole.
    if (c.End() - (c.size & 1u) > first.FileEnd()) {
      Say(first, c, "left out: it runs past the end of the file");
      continue;
    }
    if (HoldsUnmovedPositions(c)) {
      Say(first, c, "left out: it holds positions klipster does not move");
      continue;
    }
    if (c.Is("bext")) {
      BYTE reference[8];
      if (c.size < kBextMinSize || !ReadAt(handle, c.Body() + kBextTimeReferenceAt, reference, sizeof reference)) {
        Say(first, c, "carried unchanged: shorter than 346 bytes");
        m_items.push_back(SItem{EKind::kAsIs, c});
        continue;
      }
      // Each bext chunk keeps its own reference, moved; iXML follows the first.
      const std::uint64_t value = little_endian::Get64(reference);
      if (!m_haveBext) m_bextReference = value;
      m_haveBext = true;
      m_items.push_back(SItem{EKind::kBext, c, value});
    } else if (c.Is("iXML") && !m_ixmlReadable) {
      if (c.size > kMaxIxmlSize) {
        Say(first, c, "carried unchanged: larger than 1 MiB");
        m_items.push_back(SItem{EKind::kAsIs, c});
        continue;
      }
      std::vector<BYTE> body;
      std::string probe;
      if (ReadBody(handle, c, body)) probe.assign(body.begin(), body.end());
      // A trial move by 0 frames on a copy, to learn now whether the time elements can be read.
      // The moved text is dropped: m_ixml keeps the source's own, from which CarryInto starts for
      // each target.
      if (body.size() != c.size || !MoveIxmlTime(probe, std::nullopt, 0, first.Header().SamplesPerSec())) {
        Say(first, c, "carried unchanged: its time elements cannot be read");
        m_items.push_back(SItem{EKind::kAsIs, c});
        continue;
      }
      m_ixml.assign(body.begin(), body.end());
      m_ixmlReadable = true;
      m_items.push_back(SItem{EKind::kIxml, c});
    } else if (c.Is("cue ")) {
      // The first cue chunk gives the place of the target's one; read below.
      if (!haveCue) m_items.push_back(SItem{EKind::kCue, c});
      haveCue = true;
    } else if (IsAdtlList(handle, c)) {
      if (!haveAdtl) m_items.push_back(SItem{EKind::kAdtl, c});
      haveAdtl = true;
    } else {
      m_items.push_back(SItem{EKind::kAsIs, c});
    }
  }
  // The first source takes index 0, so this must come before any AddSource, whose first call then
  // returns 1.
  m_cues.emplace_back();
  ReadCues(first, m_cues.back());
}

ULONG CMetaPlan::AddSource(const CWave& source) {
  m_cues.emplace_back();
  ReadCues(source, m_cues.back());
  return static_cast<ULONG>(m_cues.size() - 1);
}

void CMetaPlan::ReadCues(const CWave& source, SCues& out) const {
  const HFILE handle = source.Handle();
  bool haveCue = false;
  for (const SChunk& c : source.Chunks()) {
    if (c.Body() + c.size > source.FileEnd()) continue;
    const bool cue = c.Is("cue ") && !haveCue;
    const bool adtl = !cue && IsAdtlList(handle, c);
    if (!cue && !adtl) continue;
    if (c.size > kMaxCueSize) {
      Say(source, c, "left out: larger than 16 MiB");
      continue;
    }
    std::vector<BYTE> body;
    if (!ReadBody(handle, c, body)) continue;
    if (cue) {
      // Set before the count is checked: a cue chunk with a wrong count still ends the search,
      // while one that is too large or unreadable lets a later one be tried.
      haveCue = true;
      const std::uint64_t count = body.size() >= 4 ? Get32(body.data()) : 0;
      // The count is held in 64 bits, so the product cannot wrap. Two points need 4 + 2 * 24 = 52
      // bytes.
      if (body.size() < 4 || body.size() != 4 + count * kCuePointSize) {
        Say(source, c, "left out: its count disagrees with its size");
        continue;
      }
      for (std::uint64_t i = 0; i < count; ++i) {
        const BYTE* p = body.data() + 4 + i * kCuePointSize;
        // The position at bytes 4 to 7 is not kept, as CarryInto writes the landing frame both
        // there and into the sample offset.
        SCuePoint point{Get32(p), {}, Get32(p + 20)};
        std::memcpy(point.rest, p + 8, sizeof point.rest);
        out.points.push_back(point);
      }
      continue;
    }
    // adtl: sub-chunks of a tag, a size and a body beginning with a point's ID.
    for (std::size_t at = 4; at + 8 <= body.size();) {
      const ULONG size = Get32(body.data() + at + 4);
      // A sub-chunk that claims more than the rest of the body ends the walk; the labels before it
      // stay. The loop condition keeps this subtraction from wrapping.
      if (size > body.size() - at - 8) break;
      SLabel label;
      std::memcpy(label.tag, body.data() + at, 4);
      label.body.assign(body.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        body.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
      if (size >= 4) out.labels.push_back(std::move(label));
      // An odd body is followed by a pad byte that its size does not count: size 5 moves on by 8 +
      // 5 + 1 = 14.
      at += 8 + size + (size & 1u);
    }
  }
}

void CMetaPlan::CarryInto(CTargetHeader& header, std::span<const SCopiedPart> parts) const {
  const std::uint64_t firstFrame = parts.empty() ? 0 : parts.front().start;

  // The points inside the parts, where they land, with IDs kept unique (a later
  // part's point whose ID is taken gets the next free one), and their labels.
  std::vector<BYTE> cue;
  std::vector<BYTE> adtl;
  std::map<ULONG, bool> used;
  ULONG points = 0;
  ULONG nextFree = 1;
  // Room for the point count, which is known only after all parts have been gone through.
  Append32(cue, 0);
  adtl.insert(adtl.end(), {'a', 'd', 't', 'l'});
  for (const SCopiedPart& part : parts) {
    if (part.source >= m_cues.size()) continue;
    const SCues& cues = m_cues[part.source];
    // Old ID to new ID, for this part alone: when two parts come from one source, the same point
    // can land twice under different IDs, each with its own labels.
    std::map<ULONG, ULONG> idOf;
    for (const SCuePoint& p : cues.points) {
      // The lower bound is tested first so that the difference cannot wrap. With start 1000, count
      // 500 and landing 200, a point at 1200 lands at 400 and one at 1500 is outside.
      if (p.sampleOffset < part.start || p.sampleOffset - part.start >= part.count) continue;
      const std::uint64_t at = part.landing + (p.sampleOffset - part.start);
      if (at > 0xFFFFFFFFu || idOf.count(p.id) != 0) continue;  // a cue point holds 32 bits
      ULONG id = p.id;
      // If earlier parts used IDs 1 and 2, a point with ID 1 here becomes 3.
      if (used.count(id) != 0) {
        while (used.count(nextFree) != 0) ++nextFree;
        id = nextFree;
      }
      used[id] = true;
      idOf[p.id] = id;
      Append32(cue, id);
      Append32(cue, at);
      cue.insert(cue.end(), p.rest, p.rest + sizeof p.rest);
      Append32(cue, at);
      ++points;
    }
    for (const SLabel& label : cues.labels) {
      const auto found = idOf.find(label.Id());
      if (found == idOf.end()) continue;
      adtl.insert(adtl.end(), label.tag, label.tag + 4);
      Append32(adtl, label.body.size());
      const std::size_t bodyAt = adtl.size();
      adtl.insert(adtl.end(), label.body.begin(), label.body.end());
      // Puts the new ID over the old one in the copied body; ReadCues kept only bodies of at least
      // 4 bytes, so this stays inside it.
      for (int i = 0; i < 4; ++i) adtl[bodyAt + i] = static_cast<BYTE>(found->second >> (8 * i));
      if ((label.body.size() & 1u) != 0) adtl.push_back(0);
    }
  }
  for (int i = 0; i < 4; ++i) cue[i] = static_cast<BYTE>(points >> (8 * i));
  const bool carryCue = points != 0;
  // The first 4 bytes are the list type, so only a longer body holds a label.
  const bool carryAdtl = adtl.size() > 4;
  bool cuePlaced = false;
  bool adtlPlaced = false;

  for (const SItem& item : m_items) {
    switch (item.kind) {
      case EKind::kAsIs: header.Carry(Copied(m_first, item.chunk)); break;
      case EKind::kBext: {
        SCarriedChunk chunk = Copied(m_first, item.chunk);
        chunk.patched = true;
        chunk.patchAt = kBextTimeReferenceAt;
        // With a reference of 48000 and a first part starting at frame 1000, the target gets
        // 49000.
        chunk.patchValue = item.timeReference + firstFrame;
        header.Carry(std::move(chunk));
        break;
      }
      case EKind::kIxml: {
        std::string xml = m_ixml;
        // Given the moved bext value, the iXML reference agrees with the first bext chunk even
        // where the source's two differed; without one it moves from its own value.
        MoveIxmlTime(xml, m_haveBext ? std::optional<std::uint64_t>(m_bextReference + firstFrame) : std::nullopt,
                     firstFrame, m_first.Header().SamplesPerSec());
        header.Carry(Held("iXML", std::vector<BYTE>(xml.begin(), xml.end())));
        break;
      }
      case EKind::kCue:
        if (carryCue) header.Carry(Held("cue ", cue));
        cuePlaced = true;
        break;
      case EKind::kAdtl:
        if (carryCue && carryAdtl) header.Carry(Held("LIST", adtl));
        adtlPlaced = true;
        break;
    }
  }
  // Points of later sources where the first source has no cue chunk.
  if (carryCue && !cuePlaced) header.Carry(Held("cue ", cue));
  if (carryCue && carryAdtl && !adtlPlaced) header.Carry(Held("LIST", adtl));
}

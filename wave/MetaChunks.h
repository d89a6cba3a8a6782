// Metadata a target carries from its sources (/Meta): the first source's chunks
// other than "fmt ", "data", "fact", "ds64", the fillers ("JUNK", "PAD ", "FLLR")
// and those computed from the samples ("levl", "MD5 "), in the source's order,
// whether they stood before or after its data, with:
// - bext: the time reference (the 64-bit frame count at byte 338 of its body)
//   moved by the first frame copied from the first source, each bext its own;
// - iXML: its time elements moved the same way (IxmlTime.h), each iXML its own;
// - cue : the points of every source (of each of its cue chunks) that lie in the
//   part copied from it, at the frame where that part lands in the target, with
//   IDs kept unique; the LIST/adtl entries (labl, note, ltxt) follow their
//   points, a region (ltxt) cut at the end of its part;
// - smpl and plst (positions klipster does not move) left out.
// Every chunk that is left out (a later "fmt ", one that runs past the end of its
// file, one of 4 GiB or more, one that cannot be read), or carried unchanged
// where it would have changed (a time reference that would pass 64 bits too),
// is said in one line naming it. Chunk bodies are copied from the source through
// a buffer; only iXML, cue and adtl are held, up to their limits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"
#include "wave/CWave.h"
#include "wave/ChunkWalk.h"
#include "wave/TargetHeader.h"

// One part of a target: frames [start, start + count) of a source, landing at
// frame landing of the target.
struct SCopiedPart {
  ULONG source;  // index given by CMetaPlan::AddSource (0: the first source)
  std::uint64_t start;
  std::uint64_t count;
  std::uint64_t landing;
};

// The largest iXML chunk that is rewritten; a larger one is carried unchanged.
inline constexpr std::uint64_t kMaxIxmlSize = 1024 * 1024;
// The largest cue or adtl chunk that is read; a larger one is left out.
inline constexpr std::uint64_t kMaxCueSize = 16 * 1024 * 1024;
// The bext chunk's time reference: its place in the body and the least body.
inline constexpr std::uint64_t kBextTimeReferenceAt = 338;
inline constexpr std::uint64_t kBextMinSize = 346;

class CMetaPlan {
public:
  // Reads what the first source carries, which must stay open while targets are
  // made from the plan.
  explicit CMetaPlan(const CWave& first);

  // Reads a further source's cue points and labels; the index for its parts.
  ULONG AddSource(const CWave& source);

  // Adds the carried chunks to the header of a target made of the parts (the
  // first part is taken from the first source).
  void CarryInto(CTargetHeader& header, std::span<const SCopiedPart> parts) const;

private:
  enum class EKind { kAsIs, kBext, kIxml, kCue, kAdtl };
  struct SItem {
    EKind kind;
    SChunk chunk;
    std::uint64_t timeReference = 0;  // a bext chunk's own
    std::string xml = {};             // an iXML chunk's text
  };
  struct SCuePoint {
    ULONG id;
    BYTE rest[12];  // fccChunk, dwChunkStart, dwBlockStart, as they stand
    ULONG sampleOffset;
    bool later;  // from a cue chunk behind the source's first
  };
  struct SLabel {
    char tag[4];
    std::vector<BYTE> body;  // begins with the point's ID
    ULONG Id() const;
  };
  struct SCues {
    std::vector<SCuePoint> points;
    std::vector<SLabel> labels;
  };

  struct SLandedCues;  // a target's cue and adtl chunks (MetaChunks.cpp)

  // Plans one chunk of the first source that may be carried, in the source's
  // order. Only the first cue chunk and the first adtl list get a place (the
  // target's one of each); every readable iXML chunk is rewritten.
  void Plan(const SChunk& c);
  void PlanBext(const SChunk& c);
  void PlanIxml(const SChunk& c);
  void CarryUnchanged(const SChunk& c, const char* why);
  bool Planned(EKind kind) const;

  // A source's cue chunks and adtl lists; a chunk that cannot be read is said
  // (one past the end of the file only where sayPastEnd: the first source's
  // chunks have had their line).
  static void ReadCues(const CWave& source, bool sayPastEnd, SCues& out);
  static void ReadPoints(const CWave& source, const SChunk& c, const std::vector<BYTE>& body, bool later, SCues& out);
  static void ReadLabels(const std::vector<BYTE>& body, SCues& out);

  void CarryItem(CTargetHeader& header, const SItem& item, std::uint64_t firstFrame, const SLandedCues& cues) const;
  void CarryBext(CTargetHeader& header, const SItem& item, std::uint64_t firstFrame) const;
  void CarryIxml(CTargetHeader& header, const SItem& item, std::uint64_t firstFrame) const;

  const CWave& m_first;
  std::vector<SItem> m_items;
  bool m_haveBext = false;
  std::uint64_t m_bextReference = 0;  // the first bext chunk's, which iXML follows
  std::vector<SCues> m_cues;          // by source index
};

// RIFF/WAVE files for tests as lists of chunks: a file (or a run of chunks)
// built from its chunks, the chunks of a written file parsed back with every
// size checked, finding and changing chunks by tag, a 32-bit field overwritten,
// LIST chunks, and the bodies of the metadata chunks (bext with its time
// reference, cue points, adtl labels).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Rf64Bytes.h"
#include "support/WavBytes.h"

namespace testsupport {

// One chunk of a RIFF file: its tag and its body (without the pad byte).
struct Chunk {
  std::string tag;
  Bytes body;
  bool operator==(const Chunk&) const = default;
};
// A chunk prints as its tag, its size and its first bytes.
inline void PrintTo(const Chunk& c, std::ostream* os) {
  *os << "'" << c.tag << "' " << c.body.size() << " [";
  for (std::size_t i = 0; i < c.body.size() && i < 24; ++i) {
    const std::uint8_t b = c.body[i];
    if (b >= 0x20 && b < 0x7F)
      *os << static_cast<char>(b);
    else
      *os << "\\x"
          << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
  }
  *os << (c.body.size() > 24 ? "...]" : "]");
}

inline Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string BytesText(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline void Append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// Overwrites the 32-bit little-endian field at at.
inline void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The chunks as they stand in a file, in order: each head and body, odd bodies
// padded.
inline Bytes ChunkBytes(const std::vector<Chunk>& chunks) {
  Bytes b;
  for (const Chunk& c : chunks) {
    PutTag(b, c.tag.c_str());
    Put32(b, static_cast<std::uint32_t>(c.body.size()));
    Append(b, c.body);
    if (c.body.size() % 2 != 0) b.push_back(0);
  }
  return b;
}

// A RIFF/WAVE file of the chunks in order, odd bodies padded.
inline Bytes Riff(const std::vector<Chunk>& chunks) {
  const Bytes inner = ChunkBytes(chunks);
  // Reserved first: GCC's Release inlining warns of a write past a region of
  // size 0 otherwise.
  Bytes file;
  file.reserve(12 + inner.size());
  PutTag(file, "RIFF");
  Put32(file, static_cast<std::uint32_t>(4 + inner.size()));
  PutTag(file, "WAVE");
  Append(file, inner);
  return file;
}

// The chunks of a file klipster wrote: every size must add up (the RIFF size is
// the file's, every body and pad byte lies in the file, "data" is the last chunk
// and runs to the end).
inline std::vector<Chunk> ChunksOf(const Bytes& file) {
  std::vector<Chunk> chunks;
  if (file.size() < 12 || BytesText(Slice(file, 0, 4)) != "RIFF" || BytesText(Slice(file, 8, 4)) != "WAVE") {
    ADD_FAILURE() << "no RIFF/WAVE file of " << file.size() << " bytes";
    return chunks;
  }
  EXPECT_EQ(Get32(file, 4), file.size() - 8) << "RIFF size";
  for (std::size_t at = 12; at < file.size();) {
    if (at + 8 > file.size()) {
      ADD_FAILURE() << "a part of a chunk head at " << at;
      break;
    }
    const std::uint32_t size = Get32(file, at + 4);
    if (size > file.size() - at - 8) {
      ADD_FAILURE() << "chunk '" << BytesText(Slice(file, at, 4)) << "' at " << at << " runs past the end";
      break;
    }
    chunks.push_back(Chunk{BytesText(Slice(file, at, 4)), Slice(file, at + 8, size)});
    at += 8 + size + (chunks.back().tag == "data" ? 0 : size % 2);
    if (chunks.back().tag == "data") {
      EXPECT_EQ(at, file.size()) << "data is not the last chunk";
    }
  }
  return chunks;
}

// The body of the first "fmt " chunk of a RIFF, RF64 or BW64 file (another
// program's too): the chunks from byte 12 are walked by their 32-bit sizes up to
// the first "fmt "; empty when there is none before the data.
inline Bytes FmtBodyOf(const Bytes& file) {
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::string tag = BytesText(Slice(file, at, 4));
    const std::uint32_t size = Get32(file, at + 4);
    if (tag == "fmt " && size <= file.size() - at - 8) return Slice(file, at + 8, size);
    if (tag == "data") break;
    at += 8 + std::size_t{size} + size % 2;
  }
  return {};
}

// The tags of the chunks, in order.
inline std::vector<std::string> TagsOf(const std::vector<Chunk>& chunks) {
  std::vector<std::string> tags;
  for (const Chunk& c : chunks) tags.push_back(c.tag);
  return tags;
}

// The chunk of that tag ("LIST" with its list type: "LISTadtl"), or null.
inline const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& tag) {
  for (const Chunk& c : chunks) {
    if (c.tag == tag) return &c;
    if (c.tag == "LIST" && c.body.size() >= 4 && "LIST" + BytesText(Slice(c.body, 0, 4)) == tag) return &c;
  }
  return nullptr;
}

// The chunk of that tag, to change it; a missing one ends the test.
inline Chunk& At(std::vector<Chunk>& chunks, const std::string& tag) {
  const Chunk* found = Find(chunks, tag);
  if (found == nullptr) throw std::runtime_error("no chunk " + tag);
  return chunks[static_cast<std::size_t>(found - chunks.data())];
}
inline void Remove(std::vector<Chunk>& chunks, const std::string& tag) {
  chunks.erase(chunks.begin() + (&At(chunks, tag) - chunks.data()));
}

// A LIST chunk of the type with the entries as its sub-chunks, odd ones padded.
inline Chunk ListChunk(const char* type, const std::vector<Chunk>& entries) {
  const Bytes inner = ChunkBytes(entries);
  Bytes b;
  b.reserve(4 + inner.size());  // reserved first, as in Riff
  PutTag(b, type);
  Append(b, inner);
  return Chunk{"LIST", b};
}

// A bext body of 602 bytes (no coding history) or of size bytes: a
// description, then bytes that differ everywhere, the time reference at 338.
inline Bytes BextBody(std::uint64_t reference, std::size_t size = 602) {
  Bytes b = Pattern(size, 9);
  const std::string description = "Scene 12 take 3";
  std::copy(description.begin(), description.end(), b.begin());
  if (size >= 346) {
    Bytes value;
    Put64(value, reference);
    std::copy(value.begin(), value.end(), b.begin() + 338);
  }
  return b;
}

struct CuePoint {
  std::uint32_t id;
  std::uint32_t offset;  // frame in the file's data
};

// A cue body; dwPosition equals the offset, the points lie in "data".
inline Bytes CueBody(const std::vector<CuePoint>& points) {
  Bytes b;
  Put32(b, static_cast<std::uint32_t>(points.size()));
  for (const CuePoint& p : points) {
    Put32(b, p.id);
    Put32(b, p.offset);
    PutTag(b, "data");
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, p.offset);
  }
  return b;
}

// adtl entries: labl and note hold an ID and a text, ltxt an ID, a length, a
// purpose, country, language, dialect, code page and a text.
inline Chunk Labl(std::uint32_t id, const std::string& text, const char* tag = "labl") {
  Bytes b;
  b.reserve(5 + text.size());  // reserved first, as in Riff
  Put32(b, id);
  Append(b, TextBytes(text));
  b.push_back(0);
  return Chunk{tag, b};
}
inline Chunk Ltxt(std::uint32_t id, std::uint32_t frames, const std::string& text) {
  Bytes b;
  Put32(b, id);
  Put32(b, frames);
  PutTag(b, "rgn ");
  for (int i = 0; i < 4; ++i) Put16(b, 0);
  Append(b, TextBytes(text));
  b.push_back(0);
  return Chunk{"ltxt", b};
}

}  // namespace testsupport

// The header of a new target, planned before the target is made: the canonical
// 44-byte form of today, or the general form "RIFF" or "RF64" (with "ds64"),
// "fmt ", a "fact" chunk for float samples, the carried chunks and "data". The
// "fmt " is the canonical image's 16 bytes, or the first source's own chunk byte
// for byte where that is the extensible or the float form.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file.h"
#include "platform/types.h"
#include "wave/FormatChunk.h"
#include "wave/WavForm.h"
#include "wave/WavHeader.h"

// A chunk a new target carries between "fmt " (and "fact") and "data": its body
// held in memory, or copied from an open file through a buffer, where an 8-byte
// little-endian value may replace bytes of the body.
struct SCarriedChunk {
  char tag[4] = {};
  std::uint64_t size = 0;        // of the body
  std::vector<BYTE> body;        // the body when it is held (then size == body.size())
  HFILE from = 0;                // else copied from this file ...
  std::uint64_t fromOffset = 0;  // ... from here
  bool patched = false;
  std::uint64_t patchAt = 0;  // offset in the body
  std::uint64_t patchValue = 0;
};

class CHeaderPieces;  // where the pieces of a header go (TargetHeader.cpp)

class CTargetHeader {
public:
  // format: the canonical image of the sources' format; form kRiff or kRf64. The
  // "fmt " is the image's 16 bytes.
  explicit CTargetHeader(const SWavHeader& format, EWavForm form = EWavForm::kRiff);
  // The same, made from a source whose own "fmt " chunk is sourceFormat: a
  // source of format tag 1 gives the canonical form as above; the extensible and
  // the float form are kept (FormatKeptOf), and float samples (tag 3, or the
  // extensible form's float sub-format) add a "fact" chunk with the frame count.
  CTargetHeader(const SWavHeader& format, const SFormatChunk& sourceFormat, EWavForm form = EWavForm::kRiff);

  void Carry(SCarriedChunk chunk);
  void SetForm(EWavForm form) { m_form = form; }

  EWavForm Form() const { return m_form; }
  // The canonical 44-byte form: RIFF, the image's "fmt ", no fact and no carried
  // chunks.
  bool Canonical() const { return m_form == EWavForm::kRiff && m_chunks.empty() && !KeepsFormat() && !m_fact; }
  // Bytes in front of the first sample.
  std::uint64_t Length() const;
  // The format image with data size 0 and RIFF size 36 (an empty file's length
  // minus 8), as a new target's image.
  const SWavHeader& Image() const { return m_image; }
  // The "fmt " body the header writes: the kept chunk or the image's 16 bytes.
  SFormatChunk Format() const;
  const std::vector<SCarriedChunk>& Chunks() const { return m_chunks; }
  // Where the "fact" chunk's frame count stands, 0 without one. A RIFF header
  // writes 0 there (no frames yet), an RF64 header 0xFFFFFFFF (ds64 holds the
  // count).
  std::uint64_t FactCountAt() const;

  // Writes the whole header at the file's position (a file being made); the code
  // of the first failed read or write.
  APIRET Write(HFILE handle) const;
  // Writes the header over the start of an existing file and cuts the file to it,
  // so that the file reads as a valid WAV file at every moment, a kill or a full
  // disk included: a header of at most one page in one write, then the cut; a
  // longer one as the canonical empty header in one write, the cut to its 44
  // bytes, the header from its second page on, and its first page last in one
  // write (that page exists already and needs no new room). A failure leaves the
  // canonical empty header. The file pointer is left behind the header.
  APIRET WriteOver(HFILE handle) const;

private:
  // Puts every piece of the header, with its offset in the header and in order,
  // to where pieces sends the part of it that it takes.
  APIRET WriteAll(CHeaderPieces& pieces) const;
  APIRET WriteHead(CHeaderPieces& pieces) const;
  APIRET WriteCarried(const SCarriedChunk& chunk, std::uint64_t at, CHeaderPieces& pieces) const;
  APIRET WriteLongOver(HFILE handle) const;
  bool KeepsFormat() const { return !m_keptFormat.empty(); }
  std::uint64_t FormatPaddedSize() const;
  // Bytes in front of the carried chunks.
  std::uint64_t HeadLength() const;

  SWavHeader m_image;
  EWavForm m_form;
  std::vector<BYTE> m_keptFormat;  // empty: the image's 16 bytes
  bool m_fact = false;
  std::vector<SCarriedChunk> m_chunks;
};

// The bytes a header of that form adds in front of the carried chunks and the
// data with the image's 16-byte "fmt " and no fact: 44 for RIFF, 80 for RF64
// (its ds64 chunk of 28 bytes).
std::uint64_t FixedHeaderLength(EWavForm form);

// The header of a new target: the canonical 44-byte form of today, or, with
// chunks to carry or a planned size past 4 GiB, the general form "RIFF" or
// "RF64" (with "ds64"), "fmt " of 16 bytes, the carried chunks, "data".
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file.h"
#include "platform/types.h"
#include "wave/WavForm.h"
#include "wave/WavHeader.h"

// A chunk a new target carries between "fmt " and "data": its body held in
// memory, or copied from an open file through a buffer, where an 8-byte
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

class CTargetHeader {
public:
  // format: the canonical image of the sources' format; form kRiff or kRf64.
  explicit CTargetHeader(const SWavHeader& format, EWavForm form = EWavForm::kRiff);

  void Carry(SCarriedChunk chunk);
  void SetForm(EWavForm form) { m_form = form; }

  EWavForm Form() const { return m_form; }
  // The canonical 44-byte form: RIFF without carried chunks.
  bool Canonical() const { return m_form == EWavForm::kRiff && m_chunks.empty(); }
  // Bytes in front of the first sample.
  std::uint64_t Length() const;
  // The format image with data size 0 and RIFF size 36 (an empty file's length
  // minus 8), as a new target's image.
  const SWavHeader& Image() const { return m_image; }
  const std::vector<SCarriedChunk>& Chunks() const { return m_chunks; }

  // Writes the whole header at the file's position; the code of the first failed
  // read or write.
  APIRET Write(HFILE handle) const;

private:
  SWavHeader m_image;
  EWavForm m_form;
  std::vector<SCarriedChunk> m_chunks;
};

// The bytes a header of that form adds in front of the carried chunks and the
// data: 44 for RIFF, 80 for RF64 (its ds64 chunk of 28 bytes).
std::uint64_t FixedHeaderLength(EWavForm form);

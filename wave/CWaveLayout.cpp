// CWave: reading the layout of an open file (a source, or a target to append
// to): its header image, its chunks, its sample format and the size of its data.
#include <algorithm>
#include <cstring>

#include "wave/CWave.h"
#include "wave/LittleEndian.h"
#include "wave/SampleFormat.h"
#include "wave/WaveReason.h"

namespace {

constexpr ULONG kHeaderSize = SWavHeader::kSize;

// Fields that would make the frame arithmetic crash or lie (the sample width is
// one klipster reads, so a whole number of bytes).
bool HasValidFrameLayout(const SWavHeader& h) {
  return h.Channels() != 0 && h.SamplesPerSec() != 0 && h.BlockAlign() != 0 &&
         h.BlockAlign() == static_cast<ULONG>(h.Channels()) * (h.BitsPerSample() / 8u);
}

// The container the first 12 bytes name; false for a file that is no WAV file.
bool FormOf(const SWavHeader& h, EWavForm* form) {
  if (!h.HasTag(SWavHeader::kWaveTag, "WAVE")) return false;
  for (EWavForm f : {EWavForm::kRiff, EWavForm::kRf64, EWavForm::kBw64}) {
    if (std::memcmp(h.Bytes() + SWavHeader::kRiffTag, FormTag(f), 4) == 0) {
      *form = f;
      return true;
    }
  }
  return false;
}

// fmt chunk of 16 bytes at byte 12 and data chunk at byte 36.
bool IsCanonicalLayout(const SWavHeader& h) {
  return h.HasTag(SWavHeader::kFmtTag, "fmt ") && h.FmtSize() == 16 && h.HasTag(SWavHeader::kDataTag, "data");
}

ULONG Capped32(std::uint64_t v) { return static_cast<ULONG>(std::min(v, little_endian::kLargest32)); }

}  // namespace

void CWave::ReadImage(bool forTarget, SWavHeader& image, EWavForm& form) {
  ULONG got = 0;
  const APIRET rc = DosRead(m_handle, image.Bytes(), kHeaderSize, &got);
  if (rc != NO_ERROR && forTarget)
    throw CString("couldn not read header of file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc),
                  FileReason(rc));
  if (rc != NO_ERROR || got != kHeaderSize) throw CString("file %s has no valid WAV header", Name());
  if (!FormOf(image, &form)) throw CString("file %s is not a WAV file", Name());
}

// A source that cannot tell its length (a pipe) is read as the canonical form
// with the size its header states.
std::uint64_t CWave::QueryFileEnd(bool forTarget, bool* known) {
  std::uint64_t fileEnd = 0;
  const APIRET rc = DosSetFilePtr(m_handle, 0, FILE_END, &fileEnd);
  if (rc != NO_ERROR && forTarget)
    throw CString("couldn set file pointer to end of file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc),
                  FileReason(rc));
  *known = rc == NO_ERROR;
  return fileEnd;
}

// Another layout than the canonical one: the format fields and the sample data
// come from the chunks, the image becomes the canonical form of them. The
// extensible form becomes the plain tag of its sub-format; its other fields
// (valid bits, channel mask) are in the format chunk (TakeFormatChunk).
void CWave::TakeWalkedLayout(const SWavLayout& layout, EChunkWalk walk, SWavHeader& image) {
  if (walk == EChunkWalk::kNoDs64) throw CString("file %s has no valid ds64 chunk", Name());
  if (walk != EChunkWalk::kFound) throw CString("file %s has no valid WAV header", Name());
  image.SetTag(SWavHeader::kRiffTag, "RIFF");
  image.SetTag(SWavHeader::kFmtTag, "fmt ");
  image.Set32(SWavHeader::kFmtSize, 16);
  std::memcpy(image.Bytes() + SWavHeader::kFormatTag, layout.fmt, sizeof layout.fmt);
  image.Set16(SWavHeader::kFormatTag, EffectiveFormatTag(layout));
  image.SetTag(SWavHeader::kDataTag, "data");
  image.SetDataSize(Capped32(layout.dataSize));
  m_dataOffset = layout.dataOffset;
  m_dataSize = layout.dataSize;
}

// The file's first "fmt " chunk, which the walk took as the format; the image's
// 16 bytes where nothing was walked, and for a chunk of 16 bytes, which the
// image holds as they stand (no read needed).
void CWave::TakeFormatChunk() {
  for (const SChunk& c : m_chunks) {
    if (!c.Is("fmt ")) continue;
    if (c.size == 16) break;
    if (!ReadFormatChunk(m_handle, c, m_format)) throw CString("file %s has no valid WAV header", Name());
    return;
  }
  m_format = SFormatChunk::OfImage(m_header);
}

void CWave::CheckSampleFormat() const {
  const USHORT tag = m_header.FormatTag();
  const unsigned bits = m_header.BitsPerSample();
  if (tag == kFormatFloat && bits == 64)
    throw CString("sorry, no PCM in file %s (64-bit float samples are not supported)", Name());
  if (tag != kFormatPcm && SampleFormatOf(m_header) == ESampleFormat::kNone)
    throw CString("sorry, no PCM in file %s (format tag 0x%04X)", Name(), static_cast<unsigned>(tag));
  if (SampleFormatOf(m_header) == ESampleFormat::kNone)
    throw CString("sorry, neither 16 nor 8 bit in file %s (%u bits)", Name(), bits);
  // Valid bits: at most the container's, and all of a float sample's.
  const unsigned valid = m_format.ValidBits();
  if (valid > bits || (tag == kFormatFloat && valid != 0 && valid < bits))
    throw CString("sorry, no PCM in file %s (%u valid bits in %u-bit %s samples)", Name(), valid, bits,
                  tag == kFormatFloat ? "float" : "integer");
  if (!HasValidFrameLayout(m_header)) throw CString("file %s has no valid WAV header", Name());
}

// Written to a pipe, the sizes could not be filled in: the data runs to the end
// of the file, in whole frames, past 4 GiB too.
void CWave::TakeStreamedSize(bool lengthKnown) {
  if (!lengthKnown) throw CString("file %s has no valid WAV header", Name());
  const std::uint64_t available = m_fileEnd > m_dataOffset ? m_fileEnd - m_dataOffset : 0;
  m_dataSize = available - available % m_header.BlockAlign();
  m_header.SetDataSize(Capped32(m_dataSize));
}

// What the header states beside the size the data is read with: its data size
// field and the bytes behind the data that are no chunk.
void CWave::TakeStatedSize(const SWavLayout& layout, bool found, const SWavHeader& image) {
  m_statedData = found ? layout.dataSizeField : image.DataSize();
  m_trailing = found && layout.wrapped ? layout.trailing : 0;
}

void CWave::ReadLayout(bool forTarget) {
  SWavHeader image;
  EWavForm form = EWavForm::kRiff;
  ReadImage(forTarget, image, form);
  bool lengthKnown = false;
  const std::uint64_t fileEnd = QueryFileEnd(forTarget, &lengthKnown);
  const bool canonical = form == EWavForm::kRiff && IsCanonicalLayout(image);
  SWavLayout layout;
  const EChunkWalk walk = lengthKnown ? WalkWavChunks(m_handle, fileEnd, form, layout) : EChunkWalk::kNotFound;
  const bool found = walk == EChunkWalk::kFound;
  const ULONG riffSize = image.RiffSize();
  if (canonical) {
    // The 44 bytes are the header; the walk adds the chunks behind the data and
    // the true size of a wrapped one.
    m_dataOffset = kHeaderSize;
    m_dataSize = found ? layout.dataSize : image.DataSize();
  } else {
    TakeWalkedLayout(layout, walk, image);
  }
  if (found) m_chunks = layout.chunks;
  m_header = image;
  m_form = form;
  m_fileEnd = fileEnd;
  TakeFormatChunk();
  CheckSampleFormat();
  if (found ? layout.streamed : image.DataSize() == kSizeInDs64) TakeStreamedSize(lengthKnown);
  TakeStatedSize(layout, found, image);
  // Behind the data a chunk, or a tag block that appended frames would follow.
  if (forTarget && (layout.chunkAfterData || layout.tagBehindData))
    throw CString("can not append to file %s: it holds more than sample data", Name());
  layout.form = form;
  m_sizes = SizeFieldsOf(layout, found, canonical, riffSize, m_dataOffset);
}

/*
 * Finds where a WAV header keeps its sizes, works out what they must say for samples ending at a
 * given byte, and writes them in place. SizeFieldsOf records the offsets, from a new header or
 * from a walked file; WriteSizeFields then takes its values from SizeValuesFor and picks the ds64
 * or the 32-bit path by the form. The fields object carries state from one write to the next, so
 * the same object must be passed each time.
 */
#include "wave/SizeFields.h"

#include <algorithm>

#include "wave/LittleEndian.h"

namespace {

using little_endian::Put32;
using little_endian::Put64;

// ds64's body stands behind "RF64", its size, "WAVE", "ds64" and its size.
constexpr std::uint64_t kNewDs64Body = 20;

APIRET WriteWideSizes(HFILE handle, SSizeFields& fields, const SSizeValues& v) {
  BYTE sizes[24];
  Put64(sizes, v.riff);
  Put64(sizes + 8, v.data);
  Put64(sizes + 16, v.frames);
  APIRET rc = PlatformWriteAt(handle, fields.ds64Body, sizes, sizeof sizes, nullptr);
  BYTE mark[4];
  Put32(mark, kSizeInDs64);
  // Comes after ds64 is written, so the marks never refer to sizes not yet there. The flag falls
  // only when both writes succeed; otherwise the next call repeats both.
  if (rc == NO_ERROR && fields.mark32) {
    rc = PlatformWriteAt(handle, fields.dataSizeAt, mark, sizeof mark, nullptr);
    if (rc == NO_ERROR) rc = PlatformWriteAt(handle, SWavHeader::kRiffSize, mark, sizeof mark, nullptr);
    if (rc == NO_ERROR) fields.mark32 = false;
  }
  if (rc == NO_ERROR && fields.factAt != 0) {
    // The count is ds64's; the fact chunk says so once.
    rc = PlatformWriteAt(handle, fields.factAt, mark, sizeof mark, nullptr);
    if (rc == NO_ERROR) fields.factAt = 0;
  }
  return rc;
}

// The narrowing to 32 bits relies on the cap that SizeValuesFor puts on data in this form.
APIRET WriteRiffSizes(HFILE handle, const SSizeFields& fields, const SWavHeader& image, const SSizeValues& v) {
  if (fields.canonical) {
    SWavHeader sizes = image;
    sizes.SetRiffSize(static_cast<ULONG>(v.riff));
    sizes.SetDataSize(static_cast<ULONG>(v.data));
    constexpr ULONG kFrom = SWavHeader::kRiffSize;
    constexpr ULONG kTo = SWavHeader::kDataSize + 4;
    return PlatformWriteAt(handle, kFrom, sizes.Bytes() + kFrom, kTo - kFrom, nullptr);
  }
  BYTE size[4];
  Put32(size, v.data);
  APIRET rc = PlatformWriteAt(handle, fields.dataSizeAt, size, sizeof size, nullptr);
  if (rc != NO_ERROR) return rc;
  if (fields.factAt != 0) {
    Put32(size, v.frames);
    rc = PlatformWriteAt(handle, fields.factAt, size, sizeof size, nullptr);
    if (rc != NO_ERROR) return rc;
  }
  Put32(size, v.riff);
  return PlatformWriteAt(handle, SWavHeader::kRiffSize, size, sizeof size, nullptr);
}

}  // namespace

SSizeFields SizeFieldsOf(const CTargetHeader& header) {
  SSizeFields fields;
  fields.form = header.Form();
  fields.canonical = header.Canonical();
  fields.dataOffset = header.Length();
  fields.dataSizeAt = fields.dataOffset - 4;
  fields.ds64Body = HasDs64(header.Form()) ? kNewDs64Body : 0;
  // An RF64 header's fact count holds 0xFFFFFFFF from the start; ds64 keeps the
  // count.
  if (!HasDs64(header.Form())) fields.factAt = header.FactCountAt();
  return fields;
}

SSizeFields SizeFieldsOf(const SWavLayout& layout, bool walkFound, bool canonical, ULONG riffSize,
                         std::uint64_t dataOffset) {
  SSizeFields fields;
  fields.form = layout.form;
  fields.canonical = canonical;
  fields.dataOffset = dataOffset;
  fields.dataSizeAt = dataOffset - 4;
  const bool wide = HasDs64(layout.form);
  fields.ds64Body = wide ? layout.ds64Body : 0;
  fields.mark32 = wide && !(riffSize == kSizeInDs64 && layout.dataSizeField == kSizeInDs64);
  if (!walkFound) return fields;
  // The last fact chunk that matches wins; one behind the data is passed over.
  for (const SChunk& c : layout.chunks)
    if (c.Is("fact") && c.size >= 4 && c.Body() < dataOffset) fields.factAt = c.Body();
  return fields;
}

std::uint64_t MaxRiffData(std::uint64_t dataOffset) {
  return dataOffset < kMaxRiffFileBytes ? kMaxRiffFileBytes - dataOffset : 0;
}

SSizeValues SizeValuesFor(const SSizeFields& fields, std::uint64_t dataEnd, ULONG blockAlign) {
  if (blockAlign == 0) blockAlign = 1;
  SSizeValues v;
  v.data = dataEnd > fields.dataOffset ? dataEnd - fields.dataOffset : 0;
  // Drops a partial last frame: offset 44, end 1047 and blockAlign 4 give 1003, cut to 1000, hence
  // riff 1036 and 250 frames.
  v.data -= v.data % blockAlign;
  if (!HasDs64(fields.form)) {
    // The 32-bit sizes: a RIFF target never grows past what they describe.
    const std::uint64_t max = MaxRiffData(fields.dataOffset);
    // The limit is rounded down to whole frames too, so the smaller of the two still ends on a
    // frame.
    v.data = std::min(v.data, max - max % blockAlign);
  }
  v.riff = fields.dataOffset + v.data - 8;
  v.frames = v.data / blockAlign;
  return v;
}

APIRET WriteSizeFields(HFILE handle, SSizeFields& fields, const SWavHeader& image, std::uint64_t dataEnd,
                       ULONG blockAlign) {
  const SSizeValues v = SizeValuesFor(fields, dataEnd, blockAlign);
  // Forgotten before writing, because a failure midway can leave old and new sizes mixed in the
  // file.
  fields.written = SSizeFields::kNoSizeWritten;
  const APIRET rc = HasDs64(fields.form) ? WriteWideSizes(handle, fields, v) : WriteRiffSizes(handle, fields, image, v);
  if (rc == NO_ERROR) fields.written = v.data;
  return rc;
}

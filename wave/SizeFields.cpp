/*
 * Works out the sizes of a header from the end of its sample data and writes them over the old
 * ones at the offsets held in SSizeFields. Both forms start from the same byte count, cut to whole
 * blocks; the 64-bit forms put it in ds64, while RIFF first limits it to what 32 bits can state. A
 * failed write ends the sequence, so later fields keep their old values.
 */
#include "wave/SizeFields.h"

#include <algorithm>

#include "wave/LittleEndian.h"

namespace {

using little_endian::Put32;
using little_endian::Put64;

}  // namespace

std::uint64_t MaxRiffData(std::uint64_t dataOffset) { return dataOffset < 0xFFFFFFFFu ? 0xFFFFFFFFu - dataOffset : 0; }

APIRET WriteSizeFields(HFILE handle, SSizeFields& fields, const SWavHeader& image, std::uint64_t dataEnd,
                       ULONG blockAlign) {
  if (blockAlign == 0) blockAlign = 1;
  std::uint64_t data = dataEnd > fields.dataOffset ? dataEnd - fields.dataOffset : 0;
  // With dataOffset 44, blockAlign 4 and dataEnd 1050, the 1006 bytes are cut to 1004 and fileSize
  // is 1048.
  data -= data % blockAlign;
  const std::uint64_t fileSize = fields.dataOffset + data;

  if (HasDs64(fields.form)) {
    if (fields.factAt != 0) {
      BYTE count[4];
      Put32(count, std::min<std::uint64_t>(data / blockAlign, 0xFFFFFFFFu));
      const APIRET rc = PlatformWriteAt(handle, fields.factAt, count, sizeof count, nullptr);
      if (rc != NO_ERROR) return rc;
    }
    BYTE sizes[24];
    Put64(sizes, fileSize - 8);
    Put64(sizes + 8, data);
    Put64(sizes + 16, data / blockAlign);
    APIRET rc = PlatformWriteAt(handle, fields.ds64Body, sizes, sizeof sizes, nullptr);
    if (rc == NO_ERROR && fields.mark32) {
      BYTE mark[4];
      // The marks send a reader to ds64, so they go out only after ds64 is filled. mark32 is
      // cleared once both are written; after a failure the next call tries again.
      Put32(mark, kSizeInDs64);
      rc = PlatformWriteAt(handle, fields.dataSizeAt, mark, sizeof mark, nullptr);
      if (rc == NO_ERROR) rc = PlatformWriteAt(handle, SWavHeader::kRiffSize, mark, sizeof mark, nullptr);
      if (rc == NO_ERROR) fields.mark32 = false;
    }
    return rc;
  }

  // The 32-bit sizes: a RIFF target never grows past what they describe.
  const std::uint64_t max = MaxRiffData(fields.dataOffset);
  // For dataOffset 44 the limit is 4294967251, which blockAlign 4 lowers to 4294967248, so the cut
  // stays on a whole frame.
  data = std::min(data, max - max % blockAlign);
  if (fields.canonical) {
    SWavHeader sizes = image;
    sizes.SetRiffSize(static_cast<ULONG>(data) + SWavHeader::kSize - 8);
    sizes.SetDataSize(static_cast<ULONG>(data));
    constexpr ULONG kFrom = SWavHeader::kRiffSize;
    constexpr ULONG kTo = SWavHeader::kDataSize + 4;
    return PlatformWriteAt(handle, kFrom, sizes.Bytes() + kFrom, kTo - kFrom, nullptr);
  }
  BYTE size[4];
  Put32(size, data);
  APIRET rc = PlatformWriteAt(handle, fields.dataSizeAt, size, sizeof size, nullptr);
  if (rc != NO_ERROR) return rc;
  if (fields.factAt != 0) {
    Put32(size, data / blockAlign);
    rc = PlatformWriteAt(handle, fields.factAt, size, sizeof size, nullptr);
    if (rc != NO_ERROR) return rc;
  }
  Put32(size, fields.dataOffset + data - 8);
  return PlatformWriteAt(handle, SWavHeader::kRiffSize, size, sizeof size, nullptr);
}

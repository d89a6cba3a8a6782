// The one owner of a WAV file's size fields: where a header keeps them (the
// canonical 44-byte header, a RIFF header with chunks before its data and perhaps
// a fact count, RF64 and BW64 with ds64), what they say for sample data that
// ends at a given byte, and how they are written in place. The copy writes them
// after every buffer (so that a killed run leaves a header that covers what was
// written) and the close writes them once more, by the same rule.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/types.h"
#include "wave/ChunkWalk.h"
#include "wave/TargetHeader.h"
#include "wave/WavForm.h"
#include "wave/WavHeader.h"

struct SSizeFields {
  EWavForm form = EWavForm::kRiff;
  // RIFF with "fmt " of 16 bytes at byte 12 and "data" at byte 36: the header is
  // the 44-byte image.
  bool canonical = true;
  std::uint64_t dataOffset = SWavHeader::kSize;      // the first sample byte
  std::uint64_t dataSizeAt = SWavHeader::kDataSize;  // the data chunk's 32-bit size
  std::uint64_t ds64Body = 0;                        // the 64-bit forms: ds64's body
  // A fact chunk's frame count, or 0. In the 64-bit forms ds64 holds the count:
  // the fact count is set to 0xFFFFFFFF once and then forgotten.
  std::uint64_t factAt = 0;
  // The 64-bit forms: the 32-bit RIFF and data sizes still hold something other
  // than 0xFFFFFFFF (a file another program wrote) and are set to it once.
  bool mark32 = false;
  // The data size the file's fields hold since the last write that succeeded
  // (kNoSizeWritten before one): a close that finds it unchanged writes nothing.
  std::uint64_t written = kNoSizeWritten;
  static constexpr std::uint64_t kNoSizeWritten = ~std::uint64_t{0};
};

// Where a new target's header keeps its sizes.
SSizeFields SizeFieldsOf(const CTargetHeader& header);

// Where an existing file keeps them (a target to append to): from its walked
// layout (walkFound false when the walk found no layout: the canonical header
// alone), the RIFF size its first 12 bytes state and its data offset.
SSizeFields SizeFieldsOf(const SWavLayout& layout, bool walkFound, bool canonical, ULONG riffSize,
                         std::uint64_t dataOffset);

// What the size fields say for sample data that ends at dataEnd.
struct SSizeValues {
  std::uint64_t data = 0;    // bytes of sample data: whole frames of blockAlign,
                             // in a RIFF header at most what its 32 bits describe
  std::uint64_t riff = 0;    // the RIFF size: the file's length minus 8
  std::uint64_t frames = 0;  // the frame count (fact, ds64)
};
SSizeValues SizeValuesFor(const SSizeFields& fields, std::uint64_t dataEnd, ULONG blockAlign);

// The most sample bytes a RIFF header can describe behind dataOffset.
std::uint64_t MaxRiffData(std::uint64_t dataOffset);

// Writes the sizes of SizeValuesFor in place, without moving the file pointer;
// the code of the first failed write. Async-signal-safe.
// - RIFF: the data size first and the RIFF size last, so that a kill between the
//   two never leaves a RIFF size that promises more than the data size; in the
//   canonical form both lie in bytes 4..43 and go in one write (the bytes between
//   come from the image, which the file holds already).
// - RF64 and BW64: ds64's RIFF size, data size and sample count (frames) in one
//   write of 24 bytes.
// A fact chunk's frame count is a size too: in RIFF it is written after the data
// size, in the 64-bit forms it is set to 0xFFFFFFFF once.
// Records what it wrote in fields.written.
APIRET WriteSizeFields(HFILE handle, SSizeFields& fields, const SWavHeader& image, std::uint64_t dataEnd,
                       ULONG blockAlign);

// Where a target's header keeps its sizes, and how they are brought up to date in
// place: after every buffer of a copy (so that a killed run leaves a header that
// covers what was written) and at the close of a target whose header is not the
// canonical 44-byte form.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/types.h"
#include "wave/WavForm.h"
#include "wave/WavHeader.h"

struct SSizeFields {
  EWavForm form = EWavForm::kRiff;
  // RIFF with "fmt " of 16 bytes at byte 12 and "data" at byte 36: the header is
  // the 44-byte image, which the close writes whole.
  bool canonical = true;
  std::uint64_t dataOffset = SWavHeader::kSize;      // the first sample byte
  std::uint64_t dataSizeAt = SWavHeader::kDataSize;  // the data chunk's 32-bit size
  std::uint64_t ds64Body = 0;                        // the 64-bit forms: ds64's body
  std::uint64_t factAt = 0;                          // a fact chunk's frame count (another program's file), or 0
  // The 64-bit forms: the 32-bit RIFF and data sizes still hold something other
  // than 0xFFFFFFFF (a file another program wrote) and are set to it once.
  bool mark32 = false;
};

// The most sample bytes a RIFF header can describe behind dataOffset.
std::uint64_t MaxRiffData(std::uint64_t dataOffset);

// Writes the sizes for sample data that end at dataEnd (cut to whole frames of
// blockAlign) in place, without moving the file pointer; the code of the first
// failed write. Async-signal-safe.
// - RIFF: the data size first and the RIFF size last, so that a kill between the
//   two never leaves a RIFF size that promises more than the data size; in the
//   canonical form both lie in bytes 4..43 and go in one write (the bytes between
//   come from the image, which the file holds already).
// - RF64 and BW64: ds64's RIFF size, data size and sample count (frames) in one
//   write of 24 bytes.
// A fact chunk's frame count is a size too: it is written after the data size.
APIRET WriteSizeFields(HFILE handle, SSizeFields& fields, const SWavHeader& image, std::uint64_t dataEnd,
                       ULONG blockAlign);

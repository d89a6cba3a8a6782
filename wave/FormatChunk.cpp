/*
 * Loads the body of a WAV format chunk into memory and answers questions about it from those
 * bytes. ReadFormatChunk fills the body; the accessors decode it afresh on each call, and a body
 * too short for a field yields 0. SignalBits and FormatKeptOf build on these accessors, while
 * SpeakerNames needs only a mask.
 */
#include "wave/FormatChunk.h"

#include <algorithm>

#include "wave/LittleEndian.h"
#include "wave/SampleFormat.h"

namespace {

// The extensible form's fields behind the 16 PCM bytes: cbSize, valid bits,
// channel mask, sub-format.
constexpr std::size_t kExtensibleSize = 40;
constexpr std::size_t kCbSizeAt = 16;
constexpr std::size_t kValidBitsAt = 18;
constexpr std::size_t kChannelMaskAt = 20;
// Counts the bytes behind the cbSize field itself: 16 + 2 + 22 = 40.
constexpr USHORT kExtensibleCbSize = 22;
constexpr std::size_t kPcmFieldsSize = 16;

}  // namespace

SFormatChunk SFormatChunk::OfImage(const SWavHeader& image) {
  const BYTE* fields = image.Bytes() + SWavHeader::kFormatTag;
  return SFormatChunk{std::vector<BYTE>(fields, fields + kPcmFieldsSize)};
}

USHORT SFormatChunk::Tag() const { return body.size() >= 2 ? static_cast<USHORT>(body[0] | (body[1] << 8)) : 0; }

// The size test lets ValidBits and ChannelMask index up to byte 23 without checks of their own; a
// body tagged 0xFFFE with only 18 bytes counts as not extensible.
bool SFormatChunk::Extensible() const { return Tag() == kFormatExtensible && body.size() >= kExtensibleSize; }

USHORT SFormatChunk::ValidBits() const {
  return Extensible() ? static_cast<USHORT>(body[kValidBitsAt] | (body[kValidBitsAt + 1] << 8)) : 0;
}

ULONG SFormatChunk::ChannelMask() const { return Extensible() ? little_endian::Get32(&body[kChannelMaskAt]) : 0; }

USHORT SignalBits(const SFormatChunk& format, USHORT containerBits) {
  const USHORT valid = format.ValidBits();
  return valid != 0 ? valid : containerBits;
}

bool ReadFormatChunk(HFILE handle, const SChunk& chunk, SFormatChunk& out) {
  const bool whole = chunk.size <= kMaxKeptFormatChunk;
  // A body over the limit is longer than 40 bytes, so the shortened read stays within the chunk's
  // stated size.
  out.body.resize(static_cast<std::size_t>(whole ? chunk.size : kExtensibleSize));
  ULONG got = 0;
  if (PlatformReadAt(handle, chunk.Body(), out.body.data(), static_cast<ULONG>(out.body.size()), &got) != NO_ERROR ||
      got != out.body.size())
    return false;
  if (whole) return true;
  if (out.Tag() != kFormatExtensible) {
    out.body.resize(kPcmFieldsSize);
    return true;
  }
  // The defining part; its cbSize says what follows.
  out.body[kCbSizeAt] = kExtensibleCbSize;
  out.body[kCbSizeAt + 1] = 0;
  return true;
}

std::vector<BYTE> FormatKeptOf(const SFormatChunk& source) {
  if (source.Tag() != kFormatFloat && !source.Extensible()) return {};
  return source.body;
}

std::string SpeakerNames(ULONG mask) {
  static constexpr const char* kNames[] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                           "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
  std::string names;
  // Bits from 18 up have no entry, so 0x40001 gives just "FL".
  for (std::size_t bit = 0; bit < std::size(kNames); ++bit) {
    if ((mask & (ULONG{1} << bit)) == 0) continue;
    if (!names.empty()) names += ' ';
    names += kNames[bit];
  }
  return names;
}

// The canonical 44-byte RIFF/WAVE header as a little-endian byte image: "RIFF",
// RIFF size, "WAVE", "fmt ", fmt size 16, the PCM format fields, "data", data size.
#pragma once

#include <array>
#include <cstddef>

#include "platform/types.h"

// Holds the 44 header bytes exactly as they lie in the file, so the image can be read or written
// as one block through Bytes(). The named getters and setters have no fields of their own: they
// pass a byte offset to Get16, Get32 or Set32, which assemble or split the value low byte first,
// whatever the byte order of the machine. A new object is all zero bytes, tags and fmt size
// included, until something fills it. Nothing here checks that the tags or sizes make sense, so a
// caller tests them with HasTag and the getters.
class SWavHeader {
public:
  static constexpr ULONG kSize = 44;

  // Byte offsets of the fields.
  static constexpr std::size_t kRiffTag = 0;
  static constexpr std::size_t kRiffSize = 4;
  static constexpr std::size_t kWaveTag = 8;
  static constexpr std::size_t kFmtTag = 12;
  static constexpr std::size_t kFmtSize = 16;
  static constexpr std::size_t kFormatTag = 20;
  static constexpr std::size_t kChannels = 22;
  static constexpr std::size_t kSamplesPerSec = 24;
  static constexpr std::size_t kAvgBytesPerSec = 28;
  static constexpr std::size_t kBlockAlign = 32;
  static constexpr std::size_t kBitsPerSample = 34;
  // Also the end of the format fields: bytes 20 up to here are the 16-byte body of "fmt ".
  static constexpr std::size_t kDataTag = 36;
  static constexpr std::size_t kDataSize = 40;

  BYTE* Bytes() { return m_bytes.data(); }
  const BYTE* Bytes() const { return m_bytes.data(); }

  ULONG RiffSize() const { return Get32(kRiffSize); }
  ULONG FmtSize() const { return Get32(kFmtSize); }
  USHORT FormatTag() const { return Get16(kFormatTag); }
  USHORT Channels() const { return Get16(kChannels); }
  ULONG SamplesPerSec() const { return Get32(kSamplesPerSec); }
  ULONG AvgBytesPerSec() const { return Get32(kAvgBytesPerSec); }
  USHORT BlockAlign() const { return Get16(kBlockAlign); }
  USHORT BitsPerSample() const { return Get16(kBitsPerSample); }
  ULONG DataSize() const { return Get32(kDataSize); }

  void SetRiffSize(ULONG v) { Set32(kRiffSize, v); }
  void SetDataSize(ULONG v) { Set32(kDataSize, v); }

  // True when the four bytes at offset are the tag (e.g. "RIFF").
  bool HasTag(std::size_t offset, const char (&tag)[5]) const {
    // The char[5] parameter admits a four-letter literal with its terminator; only the four
    // letters are compared.
    for (std::size_t i = 0; i < 4; ++i)
      if (m_bytes[offset + i] != static_cast<BYTE>(tag[i])) return false;
    return true;
  }
  void SetTag(std::size_t offset, const char (&tag)[5]) {
    for (std::size_t i = 0; i < 4; ++i) m_bytes[offset + i] = static_cast<BYTE>(tag[i]);
  }

  // The offset is not checked: it may be at most 42 here and at most 40 for the 32-bit accessors.
  USHORT Get16(std::size_t offset) const { return static_cast<USHORT>(m_bytes[offset] | (m_bytes[offset + 1] << 8)); }
  ULONG Get32(std::size_t offset) const {
    // Each byte is widened before its shift, as a byte of 128 or more shifted by 24 would not fit
    // a signed int. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
    return static_cast<ULONG>(m_bytes[offset]) | (static_cast<ULONG>(m_bytes[offset + 1]) << 8) |
           (static_cast<ULONG>(m_bytes[offset + 2]) << 16) | (static_cast<ULONG>(m_bytes[offset + 3]) << 24);
  }
  void Set16(std::size_t offset, USHORT v) {
    m_bytes[offset] = static_cast<BYTE>(v);
    m_bytes[offset + 1] = static_cast<BYTE>(v >> 8);
  }
  void Set32(std::size_t offset, ULONG v) {
    for (std::size_t i = 0; i < 4; ++i) m_bytes[offset + i] = static_cast<BYTE>(v >> (8 * i));
  }

private:
  std::array<BYTE, kSize> m_bytes{};
};
// Stops the build if a further data member or padding makes the object larger than the header it
// mirrors.
static_assert(sizeof(SWavHeader) == SWavHeader::kSize);

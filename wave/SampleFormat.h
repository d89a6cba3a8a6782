// The sample formats klipster reads, told from the format tag and the sample
// width of the canonical header image.
#pragma once

#include "platform/types.h"
#include "wave/WavHeader.h"

inline constexpr USHORT kFormatPcm = 1;
inline constexpr USHORT kFormatFloat = 3;

enum class ESampleFormat {
  kNone,       // not read by klipster
  kUnsigned8,  // integer PCM, 128 the zero line
  kSigned16,   // integer PCM, signed little-endian
  kSigned24,   // integer PCM, signed little-endian in three bytes
  kSigned32,   // integer PCM, signed little-endian
  kFloat32,    // IEEE single precision, little-endian
};

constexpr ESampleFormat SampleFormatOf(USHORT formatTag, USHORT bitsPerSample) {
  if (formatTag == kFormatFloat) return bitsPerSample == 32 ? ESampleFormat::kFloat32 : ESampleFormat::kNone;
  if (formatTag != kFormatPcm) return ESampleFormat::kNone;
  switch (bitsPerSample) {
    case 8: return ESampleFormat::kUnsigned8;
    case 16: return ESampleFormat::kSigned16;
    case 24: return ESampleFormat::kSigned24;
    case 32: return ESampleFormat::kSigned32;
    default: return ESampleFormat::kNone;
  }
}

inline ESampleFormat SampleFormatOf(const SWavHeader& header) {
  return SampleFormatOf(header.FormatTag(), header.BitsPerSample());
}

// Bytes of one sample (0 for kNone).
constexpr ULONG SampleBytes(ESampleFormat format) {
  switch (format) {
    case ESampleFormat::kUnsigned8: return 1;
    case ESampleFormat::kSigned16: return 2;
    case ESampleFormat::kSigned24: return 3;
    case ESampleFormat::kSigned32:
    case ESampleFormat::kFloat32: return 4;
    default: return 0;
  }
}

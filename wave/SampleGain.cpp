/*
 * Multiplies samples in place by gain / 1000, with one loop per format chosen by a single switch.
 * A loop builds each sample from its little-endian bytes, scales it and stores it back over the
 * same bytes, then steps data on by the sample's width. The count is in samples, so a stereo frame
 * counts as two.
 */
#include "wave/SampleGain.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

std::uint32_t Get32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Put(BYTE* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

void ScaleSamples(BYTE* data, ULONG count, ESampleFormat format, int gain) {
  switch (format) {
    case ESampleFormat::kUnsigned8:
      // With gain 500 the byte 0 is taken as -128, scaled to -64 and stored as 64; the byte 128
      // stays 128 at every gain.
      for (ULONG i = 0; i < count; ++i, ++data) *data = static_cast<BYTE>((*data - 128) * gain / 1000 + 128);
      return;
    case ESampleFormat::kSigned16:
      for (ULONG i = 0; i < count; ++i, data += 2) {
        const int v = static_cast<std::int16_t>(static_cast<USHORT>(data[0] | (data[1] << 8)));
        // The product is at most 32768 * 1000 = 32,768,000 in size, so int holds it.
        Put(data, static_cast<std::uint32_t>(v * gain / 1000), 2);
      }
      return;
    case ESampleFormat::kSigned24:
      for (ULONG i = 0; i < count; ++i, data += 3) {
        // The three bytes as the top of a 32-bit value, shifted back with its sign.
        const std::int32_t v =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(data[0]) << 8) |
                                      (static_cast<std::uint32_t>(data[1]) << 16) |
                                      (static_cast<std::uint32_t>(data[2]) << 24)) >>
            8;
        // 8388608 * 1000 is past 32 bits, hence the 64-bit product. Put keeps the low three bytes,
        // which still carry the sign.
        Put(data, static_cast<std::uint32_t>(static_cast<std::int64_t>(v) * gain / 1000), 3);
      }
      return;
    case ESampleFormat::kSigned32:
      for (ULONG i = 0; i < count; ++i, data += 4) {
        const auto v = static_cast<std::int32_t>(Get32(data));
        Put(data, static_cast<std::uint32_t>(static_cast<std::int64_t>(v) * gain / 1000), 4);
      }
      return;
    case ESampleFormat::kFloat32:
      for (ULONG i = 0; i < count; ++i, data += 4) {
        const float v = std::bit_cast<float>(Get32(data));
        if (!std::isfinite(v)) continue;
        const auto scaled = static_cast<float>(static_cast<double>(v) * gain / 1000.0);
        Put(data, std::bit_cast<std::uint32_t>(scaled), 4);
      }
      return;
    case ESampleFormat::kNone: return;
  }
}

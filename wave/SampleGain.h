// One gain applied to samples in place, in every sample format klipster reads:
// the arithmetic of the fades. Header-only, so that the per-frame loop of a
// format is compiled with its sample arithmetic inline.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/types.h"
#include "wave/SampleFormat.h"

// Each sample is multiplied by gain / 1000, gain from 0 to 1000, and stored in
// its own width:
// - integers: v' = (v * gain) / 1000, the product wide enough (64 bits), the
//   division truncating toward zero; 8-bit samples work on v - 128 and add 128
//   back. A gain of at most 1000 never overflows, so nothing is clipped.
// - float: v' = (float)((double)v * gain / 1000.0), rounded to single precision
//   once; NaN and infinity are left as they are.
// - integers whose valid bits lie shift bits above the container's lowest (20
//   valid bits in 24, shift 4): the gain works on the valid bits, w = v >> shift
//   (arithmetic), w' = (w * gain) / 1000 truncated toward zero, v' = w' << shift,
//   so every scaled sample is a valid sample of that width.
// kNone leaves the bytes as they are.

namespace sample_gain {

inline std::uint32_t Get32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void Put(BYTE* p, std::uint32_t v, ULONG bytes) {
  for (ULONG i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// One sample at p.
template <ESampleFormat F>
inline void Scale(BYTE* p, int gain) {
  if constexpr (F == ESampleFormat::kUnsigned8) {
    *p = static_cast<BYTE>((*p - 128) * gain / 1000 + 128);
  } else if constexpr (F == ESampleFormat::kSigned16) {
    const int v = static_cast<std::int16_t>(static_cast<USHORT>(p[0] | (p[1] << 8)));
    Put(p, static_cast<std::uint32_t>(v * gain / 1000), 2);
  } else if constexpr (F == ESampleFormat::kSigned24) {
    // The three bytes as the top of a 32-bit value, shifted back with its sign.
    const std::int32_t v =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) | (static_cast<std::uint32_t>(p[1]) << 16) |
                                  (static_cast<std::uint32_t>(p[2]) << 24)) >>
        8;
    Put(p, static_cast<std::uint32_t>(static_cast<std::int64_t>(v) * gain / 1000), 3);
  } else if constexpr (F == ESampleFormat::kSigned32) {
    const auto v = static_cast<std::int32_t>(Get32(p));
    Put(p, static_cast<std::uint32_t>(static_cast<std::int64_t>(v) * gain / 1000), 4);
  } else if constexpr (F == ESampleFormat::kFloat32) {
    const float v = std::bit_cast<float>(Get32(p));
    if (!std::isfinite(v)) return;
    Put(p, std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<double>(v) * gain / 1000.0)), 4);
  }
}

template <ESampleFormat F, typename NextGain>
inline void ScaleFramesOf(BYTE* data, ULONG frames, ULONG channels, NextGain& nextGain) {
  constexpr ULONG kWidth = SampleBytes(F);
  for (ULONG f = 0; f < frames; ++f) {
    const int gain = nextGain();
    for (ULONG c = 0; c < channels; ++c, data += kWidth) Scale<F>(data, gain);
  }
}

// An integer sample as a signed value (8-bit samples: v - 128), and back.
template <ESampleFormat F>
inline std::int64_t LoadInteger(const BYTE* p) {
  constexpr ULONG kWidth = SampleBytes(F);
  std::uint64_t u = 0;
  for (ULONG i = 0; i < kWidth; ++i) u |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  if constexpr (kWidth == 1) return static_cast<std::int64_t>(u) - 128;
  constexpr std::uint64_t kSign = std::uint64_t{1} << (8 * kWidth - 1);
  return static_cast<std::int64_t>(u ^ kSign) - static_cast<std::int64_t>(kSign);
}
template <ESampleFormat F>
inline void StoreInteger(BYTE* p, std::int64_t v) {
  constexpr ULONG kWidth = SampleBytes(F);
  const auto u = static_cast<std::uint64_t>(kWidth == 1 ? v + 128 : v);
  for (ULONG i = 0; i < kWidth; ++i) p[i] = static_cast<BYTE>(u >> (8 * i));
}

// One integer sample scaled on its valid bits, shift bits above the lowest.
template <ESampleFormat F>
inline void ScaleValid(BYTE* p, int gain, unsigned shift) {
  const std::int64_t w = LoadInteger<F>(p) >> shift;
  StoreInteger<F>(p, w * gain / 1000 * (std::int64_t{1} << shift));
}

template <ESampleFormat F, typename NextGain>
inline void ScaleValidFramesOf(BYTE* data, ULONG frames, ULONG channels, unsigned shift, NextGain& nextGain) {
  constexpr ULONG kWidth = SampleBytes(F);
  for (ULONG f = 0; f < frames; ++f) {
    const int gain = nextGain();
    for (ULONG c = 0; c < channels; ++c, data += kWidth) ScaleValid<F>(data, gain, shift);
  }
}

}  // namespace sample_gain

// Scales whole frames of channels samples in place; every sample of a frame
// gets the frame's gain, nextGain() called once per frame in order.
template <typename NextGain>
inline void ScaleFrames(BYTE* data, ULONG frames, ULONG channels, ESampleFormat format, NextGain&& nextGain) {
  using namespace sample_gain;
  switch (format) {
    case ESampleFormat::kUnsigned8: return ScaleFramesOf<ESampleFormat::kUnsigned8>(data, frames, channels, nextGain);
    case ESampleFormat::kSigned16: return ScaleFramesOf<ESampleFormat::kSigned16>(data, frames, channels, nextGain);
    case ESampleFormat::kSigned24: return ScaleFramesOf<ESampleFormat::kSigned24>(data, frames, channels, nextGain);
    case ESampleFormat::kSigned32: return ScaleFramesOf<ESampleFormat::kSigned32>(data, frames, channels, nextGain);
    case ESampleFormat::kFloat32: return ScaleFramesOf<ESampleFormat::kFloat32>(data, frames, channels, nextGain);
    case ESampleFormat::kNone: return;
  }
}

// The same for integer samples whose valid bits lie shift bits above the
// container's lowest (shift 0: all bits are valid, as above; float samples have
// no shift).
template <typename NextGain>
inline void ScaleFrames(BYTE* data, ULONG frames, ULONG channels, ESampleFormat format, unsigned shift,
                        NextGain&& nextGain) {
  using namespace sample_gain;
  if (shift == 0) return ScaleFrames(data, frames, channels, format, nextGain);
  switch (format) {
    case ESampleFormat::kUnsigned8:
      return ScaleValidFramesOf<ESampleFormat::kUnsigned8>(data, frames, channels, shift, nextGain);
    case ESampleFormat::kSigned16:
      return ScaleValidFramesOf<ESampleFormat::kSigned16>(data, frames, channels, shift, nextGain);
    case ESampleFormat::kSigned24:
      return ScaleValidFramesOf<ESampleFormat::kSigned24>(data, frames, channels, shift, nextGain);
    case ESampleFormat::kSigned32:
      return ScaleValidFramesOf<ESampleFormat::kSigned32>(data, frames, channels, shift, nextGain);
    case ESampleFormat::kFloat32:
    case ESampleFormat::kNone: return ScaleFrames(data, frames, channels, format, nextGain);
  }
}

// Scales count samples at data by one gain (on the valid bits, shift as above).
inline void ScaleSamples(BYTE* data, ULONG count, ESampleFormat format, int gain, unsigned shift = 0) {
  ScaleFrames(data, count, 1, format, shift, [gain] { return gain; });
}

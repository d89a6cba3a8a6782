// One gain applied to samples in place, in every sample format klipster reads:
// the arithmetic of the fades.
#pragma once

#include "platform/types.h"
#include "wave/SampleFormat.h"

// Multiplies the count samples at data (count * SampleBytes(format) bytes) by
// gain / 1000, gain from 0 to 1000, and stores each in its own width:
// - integers: v' = (v * gain) / 1000, the product wide enough (64 bits), the
//   division truncating toward zero; 8-bit samples work on v - 128 and add 128
//   back. A gain of at most 1000 never overflows, so nothing is clipped.
// - float: v' = (float)((double)v * gain / 1000.0), rounded to single precision
//   once; NaN and infinity are left as they are.
// kNone leaves the bytes as they are.
void ScaleSamples(BYTE* data, ULONG count, ESampleFormat format, int gain);

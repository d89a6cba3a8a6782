// The containers of a WAV file: RIFF with 32-bit sizes, and the two forms with
// 64-bit sizes in a "ds64" chunk, RF64 and BW64 (the same layout under another
// tag).
#pragma once

#include <cstdint>

#include "platform/types.h"

enum class EWavForm : BYTE { kRiff, kRf64, kBw64 };

// The four-character tag at the start of a file of that form.
constexpr const char* FormTag(EWavForm form) {
  switch (form) {
    case EWavForm::kRf64: return "RF64";
    case EWavForm::kBw64: return "BW64";
    default: return "RIFF";
  }
}

constexpr bool HasDs64(EWavForm form) { return form != EWavForm::kRiff; }

// The value in a 32-bit size field that says "see ds64" (and, in a RIFF file's
// data chunk, "to the end of the file").
inline constexpr ULONG kSizeInDs64 = 0xFFFFFFFFu;

// The longest file a RIFF header's 32-bit sizes describe (4 GiB - 1 bytes); a
// target planned past it is RF64.
inline constexpr std::uint64_t kMaxRiffFileBytes = 0xFFFFFFFFu;

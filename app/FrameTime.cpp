#include "app/FrameTime.h"

#include <cstdio>

#include "wave/FormatTime.h"

std::string FramesAsTime(std::uint64_t frames, ULONG rate) {
  const double seconds = static_cast<double>(frames) / rate;
  char text[32];
  FormatTime(text, seconds);
  // FormatTime drops whole days; these lines show every hour. Its whole seconds,
  // with a fraction that rounds to 1.000 carried.
  auto whole = static_cast<std::uint64_t>(seconds);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%.3f", seconds - static_cast<double>(whole));
  if (fraction[0] == '1') ++whole;
  const std::uint64_t hours = whole / 3600;
  if (hours < 24) return text;
  return std::to_string(hours) + (text + 2);
}

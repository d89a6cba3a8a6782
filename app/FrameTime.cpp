#include "app/FrameTime.h"

#include "wave/FormatTime.h"

std::string FramesAsTime(std::uint64_t frames, ULONG rate) {
  char text[32];
  FormatTime(text, static_cast<double>(frames) / rate);
  return text;
}

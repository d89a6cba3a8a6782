// A number of frames as the time it lasts, for the lines of cut lists.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

// frames / rate seconds as FormatTime writes them, hh:mm:ss.fff, but with every
// hour (a clip at 90000 s starts at 25:00:00.000). rate is not 0.
std::string FramesAsTime(std::uint64_t frames, ULONG rate);

// A number of frames as the time it lasts, in the form of the copy line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

// frames / rate seconds as FormatTime writes them: hh:mm:ss.fff, whole days
// dropped. rate is not 0.
std::string FramesAsTime(std::uint64_t frames, ULONG rate);

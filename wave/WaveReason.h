// The reason of the file call that just failed, in words, for the engine's
// messages "rc = %lu (%s)".
#pragma once

#include "platform/file.h"
#include "platform/reason.h"
#include "platform/types.h"

inline const char* FileReason(APIRET rc) { return PlatformErrorReason(rc, PlatformFileErrorNumber()); }

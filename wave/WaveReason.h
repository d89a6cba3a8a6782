// The reason of the file call that just failed, in words, for the engine's
// messages "rc = %lu (%s)", and the message of a failed open.
#pragma once

#include "platform/file.h"
#include "platform/reason.h"
#include "platform/types.h"

inline const char* FileReason(APIRET rc) { return PlatformErrorReason(rc, PlatformFileErrorNumber()); }

// Throws "can not open file %s, rc = %lu (%s)" for an open that failed with rc.
[[noreturn]] void ThrowOpenError(const char* name, APIRET rc);

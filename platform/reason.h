// Words for the reason of a failed call: the system's reason for its error
// number, from the layer's own table, or the layer's own words for a code it made
// itself. Static text only, so the interrupt path may use it (strerror may not be
// called there).
#pragma once

#include "platform/types.h"

// errorNumber: what PlatformFileErrorNumber gave for the failed call. Not 0: the
// system's reason ("Permission denied", "No space left on device", ...). 0: the
// layer's words for rc ("locked by another process", ...). Never null.
// Async-signal-safe.
const char* PlatformErrorReason(APIRET rc, int errorNumber);

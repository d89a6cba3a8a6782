// Process priority given as an OS/2-style class and delta.
#pragma once

#include "platform/types.h"

// Sets the priority of the process: class 0 leaves it as it is, 1 is idle time,
// 2 normal, 3 and 4 raised; delta 0..31 raises it within its class. The Linux form
// is a nice value: class 1 gives 19..10, 2 gives 0..-9, 3 gives -10..-15 and 4
// gives -16..-20, delta 0 at the low end. *niceValue (may be null) receives the
// nice value asked for. Results: NO_ERROR; ERROR_INVALID_PARAMETER (87) for a
// class above 4 or a delta above 31; ERROR_ACCESS_DENIED (5) when the system does
// not permit the value (raising needs privileges), the priority then is unchanged.
APIRET PlatformSetPriority(ULONG priorityClass, ULONG delta, int* niceValue);

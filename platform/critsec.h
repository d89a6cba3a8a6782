// The process-wide critical section. It guards one-time creations: nested enters
// by the thread that holds it only count, other threads wait.
#pragma once

#include "platform/types.h"

// Always NO_ERROR.
APIRET DosEnterCritSec();
// Leaving a section the caller does not hold gives ERROR_NOT_OWNER (288).
APIRET DosExitCritSec();

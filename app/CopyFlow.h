// The copy flow: checks, then the sources copied one after the other into the
// target, the fades, and the close that fixes the target's header.
#pragma once

#include "app/RunOptions.h"

// Runs the copy the options describe (not a cut list). Errors are thrown as
// CString; an error printed during the copy (read, write, fade, close) makes the
// result 1, else 0.
int RunCopy(SRunOptions& options);

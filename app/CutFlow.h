// Many clips of one source in one run: a cut list (/CUTS:FILE) or pieces of a
// fixed length (/SPLIT:T), each clip a target of its own.
#pragma once

#include "app/RunOptions.h"

// Checks everything (the options, the list, every clip and every target name)
// before the first target is created, then writes the clips in list order.
// Errors are thrown as CString; a write error ends the list at that clip. The
// result as for RunCopy.
int RunCutList(SRunOptions& options);

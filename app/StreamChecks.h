// The checks of the standard streams a command line names ("-"), before
// anything is opened for writing, thrown as CString in the order given.
#pragma once

#include "app/RunOptions.h"

// Every run: a second source "-" ("- can not be given as more than one source",
// a refusal of the command line).
void CheckStandardStreamNames(const SRunOptions& options);

// A copy's target "-", after CheckRunFiles and before CheckCopyTarget: /o or
// /a ("/o and /a can not be given with the target -", a refusal of the command
// line), a standard output that is a terminal ("standard output is a terminal:
// redirect it to a file or a pipe"), a source that is standard output's file
// ("source file %s = target file"). Nothing for a named target.
void CheckStreamTarget(const SRunOptions& options);

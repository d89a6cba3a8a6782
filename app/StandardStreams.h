// Standard input and output as the command line names them ("-", see
// wave/StreamSource.h): standard output taken for the target as soon as the
// line is read, and the identity of both for the checks that refuse a file of
// the run that is one of them.
#pragma once

#include "platform/file.h"
#include "platform/types.h"
#include "wave/StreamSource.h"

// Takes standard output for the target "-": a copy above 2 carries the WAV
// file, and descriptor 1 leads to standard error from then on, so that every
// message goes there. Once; later calls do nothing. Throws "can not open file
// standard output, rc = ..." when standard output is not open.
void TakeStandardOutput();

// The copy TakeStandardOutput made, handed to the one target that writes and
// closes it; 0 before, and after it was handed over.
HFILE HandOverStandardOutput();
// Standard output for the checks: the copy while it is not handed over, else
// descriptor 1.
HFILE StandardOutput();

// Whether a name is the same file (device and inode) as standard input, or as
// standard output (its copy once taken). False for a name that names nothing.
bool IsStandardInputFile(const char* name);
bool IsStandardOutputFile(const char* name);
// Whether standard input and standard output are one file.
bool StandardStreamsAreOneFile();

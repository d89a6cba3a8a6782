// The checks of sources and target before anything is opened for writing, and the
// view listing.
#pragma once

#include "app/RunOptions.h"
#include "lib/Mem/CString.h"
#include "lib/Mem/CWord.h"
#include "platform/types.h"
#include "wave/CWave.h"

// The checks every run that writes makes first (a copy and a cut list alike),
// thrown as CString in this order: /a with /o, a missing source (by name), no
// target named.
void CheckRunFiles(const SRunOptions& options);

// The copy's checks of its one target, after CheckRunFiles: an existing target
// without /o or /a, a source that is the target (CheckNotSource).
void CheckCopyTarget(const SRunOptions& options);

// Throws "source file %s = target file" when the source is the target: by name
// regardless of case (naming the target), or, where the target exists, the same
// file under another name or link (naming the source).
void CheckNotSource(const char* sourceName, const char* targetName, bool targetExists = true);

// Throws "file %s and file %s have different format" when two files differ in
// format (names as the files have them).
void CheckSameFormat(const CWave& first, const CWave& other);

// Prints the header information of every listed file; a file that cannot be read
// prints its message and the listing goes on. Returns the number of such files.
ULONG ViewFiles(const CWord& sources);

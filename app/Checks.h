// The checks of sources and target before anything is opened for writing, and the
// view listing.
#pragma once

#include "lib/Mem/CString.h"
#include "lib/Mem/CWord.h"
#include "platform/types.h"

// The switches of a run. openMode is the target's open mode: 0 create new,
// 1 overwrite, 2 append (CheckFiles sets 2 when append is given).
struct SSwitches {
  ULONG view = 0;
  ULONG openMode = 0;
  ULONG append = 0;
  ULONG noWriteCache = 0;
  ULONG writeThrough = 0;
};

// Throws the first failed check as a CString: /a with /o, a missing source, no
// target, an existing target without /o or /a, a source that is the target (by
// name regardless of case, naming the target; or the same file under another
// name or link, naming the source), and differing formats.
void CheckFiles(const CWord& sources, const CString& target, SSwitches& switches);

// Throws "source file %s = target file" when the source is the target: by name
// regardless of case (naming the target), or the same file under another name or
// link (naming the source).
void CheckNotSource(const char* sourceName, const char* targetName);

// Throws "file %s and file %s have different format" when the sources, or the
// first source and a target that is appended to, differ in format.
void CheckFormats(const CWord& sources, const CString& target, ULONG append);

// Prints the header information of every listed file; a file that cannot be read
// prints its message and the listing goes on. Returns the number of such files.
ULONG ViewFiles(const CWord& sources);

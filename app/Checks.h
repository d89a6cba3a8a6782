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

// The copy's checks of its one target, after CheckRunFiles: a name that exists
// as anything but a regular file or a folder ("file %s is not a regular file:
// use - for standard output"), an existing target without /o or /a, a source
// that is the target (CheckNotSource). Nothing for the target "-".
void CheckCopyTarget(const SRunOptions& options);

// Throws "source file %s = target file" when the source is the target: by name
// regardless of case (naming the target), or, where the target exists, the same
// file under another name or link (naming the source); the source "-" when
// standard input is the target's file (naming it "standard input").
void CheckNotSource(const char* sourceName, const char* targetName, bool targetExists = true);

// Throws "file %s and file %s have different format" when two files differ in
// their sample layout (channels, rate, bits, block alignment, integer or float),
// followed by a line naming the first field that differs, in the order of the
// "fmt " chunk: "  integer vs float samples", "  2 vs 6 channels", "  44100 vs
// 48000 frames per second", "  16 vs 24 bits" (names as the files have them,
// first's value first).
void CheckSameFormat(const CWave& first, const CWave& other);

// Throws when two files of the same layout do not fit in one target: both have a
// channel mask and the masks differ ("file %s and file %s place their channels
// differently (0x%08X, 0x%08X)"; a file without a mask joins any), or their valid
// bits differ ("file %s and file %s have different valid bits (%u, %u)"; a file
// without valid bits has its container's width).
void CheckSameChannels(const CWave& first, const CWave& other);

// Prints the header information of every listed file; a file that cannot be read
// prints its message and the listing goes on. Returns the number of such files.
ULONG ViewFiles(const CWord& sources);

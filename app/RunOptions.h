// What the command line asks for: the two passes over the parse results turn them
// into one range record per source, a target name, the switches, the fade times
// and the settings of the copy.
#pragma once

#include "app/SSrcOpt.h"
#include "app/ValueText.h"
#include "lib/Mem/CString.h"
#include "lib/Mem/CWord.h"
#include "lib/arg/CTgArg.h"
#include "wave/CopySettings.h"
#include "wave/TargetMode.h"

// The switches of a run. overwrite and append are the two options as given;
// openMode is the target's open mode they make, set once when the line is read
// (append wins; both together are refused by the checks).
struct SSwitches {
  ULONG view = 0;
  ULONG overwrite = 0;
  ULONG append = 0;
  ETargetMode openMode = ETargetMode::kCreate;
  ULONG noWriteCache = 0;
  ULONG writeThrough = 0;
};

struct SRunOptions {
  CString target;      // empty until a target is named
  CString targetWord;  // the target's word as typed
  CWord sources{1};    // SSrcOpt records, append mode
  SSwitches switches;
  STimeValue fadeIn;  // not given: Given() is false
  STimeValue fadeOut;
  ULONG help = 0;
  SCopySettings copy;  // /BUFFER, /ASYNC and /QUIET
  ULONG priorityGiven = 0;
  SPriority priority{0, 0};
  ULONG meta = 0;      // /META: the target carries the first source's metadata
  CString cutsFile;    // /CUTS:FILE, empty when not given
  CString splitTime;   // /SPLIT:T as typed, empty when not given
  CString reportFile;  // /REPORT:FILE as typed, empty when not given
  ULONG groups = 0;    // brace groups on the line
  ULONG ranges = 0;    // range options on the line, outside braces and in them

  // A cut list or pieces of a fixed length: many clips of one source.
  bool IsCutList() const { return cutsFile.GetSize() != 0 || splitTime.GetSize() != 0; }
};

// Walks the results (view first, then everything in command-line order) into
// options. Throws "target file already specified", the file names' messages and
// the value checks' messages.
void ReadRunOptions(const CTgArg& parser, SRunOptions& options);

// A source's file-name value as the tool uses it: one pair of surrounding double
// quotes removed, ".wav" appended when the file's own name (after the last "/")
// holds no "."; "-" (a standard stream) stays as it is. Throws "no file name in %s" for a name that ends in "/" or is
// empty, and "file name too long: %s" when the result does not fit kNameSize
// with its NUL.
void MakeFileName(const char* value, char (&out)[kNameSize]);

// The same for the target, whose name may be of any length: the limit of
// kNameSize holds only where ".wav" is appended.
void MakeTargetName(const char* value, CString& out);

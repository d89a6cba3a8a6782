// What a copy is told by the command line: the size of its read buffers,
// whether a reader thread fills one while the other is written, and whether it
// prints its lines. Passed to the copy and the fades; nothing else of a run
// reaches them.
#pragma once

#include "platform/types.h"

// Bytes per read buffer unless /BUFFER says otherwise; a macro as well, so that
// the usage screen names it in its text.
#define KLIPSTER_DEFAULT_BUFFER_SIZE 409600
inline constexpr ULONG kDefaultBufferSize = KLIPSTER_DEFAULT_BUFFER_SIZE;

struct SCopySettings {
  ULONG bufferSize = kDefaultBufferSize;  // bytes per read buffer, never 0
  bool async = false;                     // /ASYNC: copy with a separate reader thread
  bool quiet = false;                     // /QUIET: no copy lines, progress line or used time
};

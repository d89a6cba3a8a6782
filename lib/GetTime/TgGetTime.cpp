#include "lib/GetTime/TgGetTime.h"

#include "platform/info.h"

// The counter is read directly (not through the system-information query, which
// also gathers memory figures): the copy reads it twice per buffer.
ULONG TgGetTime(ULONG base) { return DosQueryMsCount() - base; }

// The leak report at the end of a program that runs the allocator in debug mode.
#pragma once

// The last call of such a program. With the debug switch on and blocks still in
// the live-block list: a series of tones, then a dated report appended to
// "ClearMem.dbg" in the current folder - the program name, the number of blocks,
// and for each block in ascending address order its requested size, its real
// size and its address - each block released through _TgFreeDebug as it is
// listed (a damaged block also gets its "QueryMem.dbg" report). Afterwards the
// list is empty. Only a regular file of that name takes the report (standard
// error takes it otherwise, see lib/Malloc/CDebugReport.h). In every case the
// allocator lock is closed at the end. Nothing may be allocated or released after
// it; no other thread may allocate or release while it runs.
void TgClearDebugMem();

// Page queries in bulk. A search that asks DosQueryMem about thousands of pages
// (the trap report's walks from an address to its allocation's base and on to its
// data) would read /proc/self/maps once per page. A snapshot reads it once: while
// the calling thread holds one, its DosQueryMem calls answer from that reading,
// through the same code and so with the same results as without it (as of the
// moment the snapshot was taken). Other threads are not affected.
#pragma once

// Takes the snapshot for the calling thread; true when this call took it (give it
// up with PlatformEndMemorySnapshot). False when the thread holds one already (it
// goes on answering from that one), when another thread holds the storage (it is
// static, one at a time) or when the mappings do not fit into it; the queries then
// read the file as before. Async-signal-safe.
bool PlatformBeginMemorySnapshot();

// Gives the snapshot up (nothing when the thread holds none). Async-signal-safe.
void PlatformEndMemorySnapshot();

// The copy loop with a separate reader thread. Stand-in: runs the one-thread loop
// until the reader thread lands.
#include "wave/CWave.h"
#include "wave/CopyRun.h"

void CWave::CopyAsync(CCopyRun& run) { run.RunSync(); }

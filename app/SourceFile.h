// Opening a WAV file to read it: a source, or an existing target whose format is
// compared.
#pragma once

#include "platform/types.h"
#include "wave/CWave.h"

// The file name opened as a source (a CWave without a target format, so the open
// mode does not apply). flags: CWave::kNoCache for /NORC. Throws as CWave does.
inline CWave OpenSourceFile(const char* name, ULONG flags = 0) { return CWave(name, nullptr, CWave::kCreate, flags); }

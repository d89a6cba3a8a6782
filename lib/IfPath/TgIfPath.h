// Path tests: does a path name anything, does it name a file.
#pragma once

#include "platform/types.h"

// 1 when the path names anything that exists (file or directory), else 0.
ULONG TgIfPath(PCSZ path);
// 1 when the path names an existing file that is not a directory, else 0.
ULONG TgIfFile(PCSZ path);

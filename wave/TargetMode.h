// How a target is opened: made new (refused when the name exists), replaced, or
// appended to (made when missing). The values are the open modes 0, 1 and 2 of the original program.
#pragma once

#include "platform/types.h"

enum class ETargetMode : ULONG { kCreate = 0, kOverwrite = 1, kAppend = 2 };

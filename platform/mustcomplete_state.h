// Internal to the platform layer: a recovery jump puts the must-complete level
// back (the jump restores the signal mask of that level itself).
#pragma once

#include "platform/types.h"

void PlatformSetMustCompleteDepth(ULONG depth);

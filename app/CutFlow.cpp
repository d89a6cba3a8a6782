#include "app/CutFlow.h"

int RunCutList(SRunOptions&) { return 1; }

// Internal to the platform layer: the dispatcher's per-thread nesting, which a
// recovery jump out of the dispatcher puts back.
#pragma once

int PlatformDispatchDepth();
void PlatformSetDispatchDepth(int depth);

// Internal to the platform layer: whether the dispatcher is installed (must-complete
// sections rely on it to hold back the asynchronous signals), and its per-thread
// nesting and delivery number, which a recovery jump out of the dispatcher puts
// back.
#pragma once

#include <cstdint>

// True once PlatformInstallDispatcher has installed it. Async-signal-safe.
bool PlatformDispatcherInstalled();

int PlatformDispatchDepth();
void PlatformSetDispatchDepth(int depth);
void PlatformSetDeliveryNumber(std::uint64_t number);

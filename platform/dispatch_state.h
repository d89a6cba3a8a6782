// Internal to the platform layer: the dispatcher's per-thread nesting and delivery
// number, which a recovery jump out of the dispatcher puts back.
#pragma once

#include <cstdint>

int PlatformDispatchDepth();
void PlatformSetDispatchDepth(int depth);
void PlatformSetDeliveryNumber(std::uint64_t number);

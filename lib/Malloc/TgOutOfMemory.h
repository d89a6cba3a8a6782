// The allocator's out-of-memory exception: 0xC004FFFF, non-continuable, no nested
// record, exception address 0, the given parameters (at most four).
#pragma once

#include <cstdint>
#include <initializer_list>

[[noreturn]] void TgRaiseOutOfMemory(std::initializer_list<std::uintptr_t> parameters);

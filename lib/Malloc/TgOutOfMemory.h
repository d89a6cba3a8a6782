// The allocator's out-of-memory exception: 0xC004FFFF, non-continuable, no nested
// record, exception address 0, the given parameters (at most four).
#pragma once

#include <cstdint>
#include <initializer_list>

[[noreturn]] void TgRaiseOutOfMemory(std::initializer_list<std::uintptr_t> parameters);

// A handler for std::set_new_handler: a C++ allocation that finds no memory
// ends through the same exception (its size unknown here, parameter 0), so the
// program never ends by an uncaught std::bad_alloc.
[[noreturn]] void TgOutOfMemoryForNew();

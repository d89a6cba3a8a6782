// Where each exception code has its switch among the 40 bits of a record.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Bit index (byte * 8 + bit) of the code's switch; codes not in the table share
// the switch of "any other exception".
std::size_t TgTrapSwitchIndex(ULONG exceptionCode);

// The five switch bytes of a new record: every switch on except the values flag
// and the seven that are off by default.
inline constexpr unsigned char kTrapDefaultSwitches[5] = {0xFE, 0xFC, 0xFF, 0xF3, 0xAD};

// The console screen: text placed at a row and column.
#pragma once

#include "platform/types.h"

// Writes length bytes of text at a row and column of the screen (both from 0,
// row 0 at the top) without moving the cursor. Linux form: on standard output,
// after flushing the C streams so the order of output is kept, the cursor is
// saved, moved with an ANSI position sequence, the text written and the cursor
// restored. handle is the screen handle and must be 0. Results: NO_ERROR;
// ERROR_INVALID_HANDLE (6) for another handle or when standard output refuses
// the write; ERROR_INVALID_PARAMETER (87) for null text with a length.
APIRET VioWrtCharStr(const char* text, ULONG length, USHORT row, USHORT column, ULONG handle);

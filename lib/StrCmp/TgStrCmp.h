// String compare with terminators and optional case folding, and small copies.
#pragma once

#include "platform/types.h"

// Compares a and b; each ends at its terminator character or at a NUL, whichever
// comes first. exact 0 compares regardless of case (platform case mapping, current
// code page). Returns 0 when equal, else the sign gives the order; a string sorts
// after its own beginning.
LONG TgStrCmp(const char* a, char terminatorA, const char* b, char terminatorB, ULONG exact);

// Copies source with its NUL; returns the bytes copied, the NUL included.
ULONG TgStrCpy(char* destination, const char* source);

// Copies at most destinationSize - 1 of the sourceLength bytes and a NUL; returns the
// characters stored before the NUL. A destination size of 0 stores nothing.
ULONG TgStrCpyMax(char* destination, ULONG destinationSize, const char* source, ULONG sourceLength);

// Copies the smaller of the two lengths, adds no NUL, returns the bytes copied.
ULONG TgMemCpyMax(void* destination, ULONG destinationSize, const void* source, ULONG sourceLength);

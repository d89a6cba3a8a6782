// Rounding, splitting of a double, factorial.
#pragma once

#include "platform/types.h"

// value rounded to places decimal places (a negative count rounds to tens,
// hundreds, ...), halves away from zero.
double TgMathRunden(double value, LONG places);

// Divides *value by divisor keeping the whole quotient in *value; returns the
// remainder rounded to a whole number. A divisor of 0 changes nothing and gives 0.
double TgSplitKomma(double* value, USHORT divisor);

// n! as an extended-precision real; 0! = 1; -1 for n of 1755 or more, whose
// factorial the type cannot hold.
long double Fakultaet(USHORT n);

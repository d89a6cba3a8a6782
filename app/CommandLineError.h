// A refusal of the command line itself (the parser's messages, a second target,
// no target, values that cannot be read): main prints it with a pointer to the
// usage screens.
#pragma once

#include "lib/Mem/CString.h"

class CCommandLineError : public CString {
public:
  explicit CCommandLineError(const CString& message) : CString(message) {}
};

// Looks for a diagnostics word ("/ExcSignal", "/ExcDump") in the program's
// argument text.
#pragma once

#include "platform/types.h"

// 1 when word occurs in text followed by a blank or the end of the text, else 0.
// Case-sensitive; the word need not start at a word boundary. The scan: at each
// character equal to the word's first, compare forward while the characters
// agree, the word goes on and the text character is above the blank; the scan
// resumes after the character where that comparison stopped.
ULONG TgFindArgWord(const char* text, const char* word);

// The program's argument text: the command line behind the program name.
// Async-signal-safe.
const char* TgArgumentText();

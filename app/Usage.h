// The usage screens, with their yes/no prompts or all at once, and the version.
#pragma once

// Prints the three screens, asking before the second and the third. Returns true
// when both prompts were answered yes (j, J, y, Y), false on n or N, and also at
// the end of input. Other keys are ignored without output.
bool ShowUsage();

// Prints the three screens one after the other, an empty line between them and
// no prompt.
void ShowAllUsage();

// Prints the further screen: the forms the three screens leave out, each with an
// example, and where the README is. --help shows it after the three, /? after
// its last prompt was answered yes.
void ShowFurtherUsage();

// Prints "klipster " and the version on one line.
void ShowVersion();

// The usage screens with their yes/no prompts.
#pragma once

// Prints the three screens, asking before the second and the third. Returns true
// when both prompts were answered yes (j, J, y, Y), false on n or N, and also at
// the end of input. Other keys are ignored without output.
bool ShowUsage();

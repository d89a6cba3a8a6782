// The handler of Ctrl-C, SIGTERM and SIGHUP once the target is open.
#pragma once

// Prints "\nprogram terminated\n", beeps, closes the target (whose header then
// describes the data written so far), in a cut list says how many clips were
// written, and ends the process with status 128 + signalNumber, which closes the
// source being copied. Does not return.
[[noreturn]] void Terminate(int signalNumber);

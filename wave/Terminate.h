// The handler of Ctrl-C, SIGTERM and SIGHUP once the target is open.
#pragma once

// Prints "\nprogram terminated\n", beeps, closes the source being copied and the
// target (whose header then describes the data written so far) and ends the
// process with status 128 + signalNumber. Does not return.
[[noreturn]] void Terminate(int signalNumber);

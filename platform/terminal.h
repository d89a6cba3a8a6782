// The keyboard of the usage prompts: whether standard input is a terminal, and one
// key read without echo and without waiting for Enter.
#pragma once

// True when standard input is a terminal.
bool PlatformStdinIsTerminal();

// Reads one byte of standard input and returns it (0..255), or -1 at end of input
// or on a read error. On a terminal the byte is read without echo and without
// line editing; the terminal's settings are restored before the call returns and
// also when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrive while it waits: the process
// then ends with status 128 + the signal number. From a pipe or file the bytes
// are read as they come, one at a time. The terminal's end-of-input key (Ctrl-D)
// counts as the end of input. Needs PlatformInstallDispatcher for the
// signal path; without it a signal has its default effect.
int PlatformReadKey();

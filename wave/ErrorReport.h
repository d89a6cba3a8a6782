// How the WAV engine reports a read, write, fade or limit error that does not end
// the run: the message goes to standard output, is flushed at once and counts in
// reportedErrors (Settings.h), so the run ends with status 1.
//
// Not for the interrupt path: the close inside Terminate writes its messages with
// CSafeText and counts them itself, async-signal-safe.
#pragma once

// printf-style; the text is the whole message with its line feeds.
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

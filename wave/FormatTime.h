// The time form of the copy line and of view mode's duration.
#pragma once

// Writes the time as hh:mm:ss.fff (whole days dropped) into out, which holds at
// least 32 bytes. A fraction that rounds to 1.000 counts as one more second.
void FormatTime(char* out, double seconds);

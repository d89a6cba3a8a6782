// Writing the trap report DDhhmmss.EXC for the record that acts on an exception.
#pragma once

#include "lib/Trap/CTrapFrame.h"
#include "platform/exceptions.h"

// Called by the trap handler with the trap lock held and a must-complete section
// open, both of which it leaves to the handler. context may be null (then the
// registers are 0). Async-signal-safe.
//
// The report goes to the program's folder: the first string of the command line,
// up to its last "/", with the name DDhhmmss.EXC (day, hour, minute, second) in
// place of the program's name; without a "/" in it, to the current folder. It is
// created new only, mode 0600. When that name is taken, a fresh reading of the
// time names it once more in the same folder; when that is taken too, there is no
// report and the exception is passed on.
//
// Once a record has written the report for a delivery of an exception
// (PlatformDeliveryNumber), the records further out consulted for the same
// delivery create no file and pass it on. A report for a thread that already got
// one (a new delivery) ends the process at once with status 3 once its file is
// made; the file stays empty.
void TgWriteTrapReport(EXCEPTIONREPORTRECORD* report, CTrapFrame* frame, CONTEXTRECORD* context);

// Writing the trap report for the record that acts on an exception.
#pragma once

#include "lib/Trap/CTrapFrame.h"
#include "platform/exceptions.h"

// Called by the trap handler with the trap lock held and a must-complete section
// open; ends the section and releases the lock before it returns.
void TgWriteTrapReport(EXCEPTIONREPORTRECORD* report, CTrapFrame* frame, CONTEXTRECORD* context);

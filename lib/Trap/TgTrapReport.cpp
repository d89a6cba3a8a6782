#include "lib/Trap/TgTrapReport.h"

#include "lib/Trap/TgTrapLock.h"
#include "platform/mustcomplete.h"

void TgWriteTrapReport(EXCEPTIONREPORTRECORD*, CTrapFrame*, CONTEXTRECORD*) {
  // The report file is not written yet: the record behaves as when no report file
  // can be created - it leaves the section, releases the lock and passes the
  // exception on.
  ULONG nesting = 0;
  DosExitMustComplete(&nesting);
  TgReleaseTrapLock();
}

#include "lib/ClearDebugMem/TgClearDebugMem.h"

#include <cstdint>

#include "lib/Malloc/CDebugReport.h"
#include "lib/Malloc/TgMalloc.h"
#include "lib/Malloc/TgMemBlock.h"
#include "lib/Malloc/TgMemDebug.h"
#include "lib/Malloc/TgMemList.h"
#include "lib/Malloc/TgTones.h"
#include "lib/Trap/CTrapFrame.h"

namespace {

constexpr STone kLeakTones[] = {{3000, 30}, {4000, 30}, {5000, 60}, {4000, 30}, {3000, 30}};

}  // namespace

// When "ClearMem.dbg" cannot be opened the report goes to standard error (see
// CDebugReport); the blocks are released and the lock closed all the same.
void TgClearDebugMem() {
  CTrapFrame tf("TgClearDebugMem");
  if (TgGetMemDebug() != 0 && _TgMemListCount() != 0) {
    CDebugReport report("ClearMem.dbg");
    TgPlayTones(kLeakTones);
    report.PrintDateLine();
    report.Print("Das Programm %s hat %lu Speicherobjekt(e) nicht freigegeben\n", TgProgramName(),
                 static_cast<unsigned long>(_TgMemListCount()));
    while (_TgMemListCount() != 0) {
      void* block = _TgMemListEntry(0);
      // A listed block whose header cannot be trusted shows sizes 0; its own
      // report in "QueryMem.dbg" says more.
      const SMemHead* head = TgViewBlock(block).head;
      report.Print("Angeforderte Größe %lu\nwirkliche Größe    %lu\nAdresse            %08lX\n",
                   static_cast<unsigned long>(head != nullptr ? head->length : 0),
                   static_cast<unsigned long>(head != nullptr ? head->allocSize : 0),
                   static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(block)));
      _TgFreeDebug(&block);
    }
  }
  _TgCloseMemLock();
}

// The process exit hook: a static object whose construction puts an exit routine
// on the process exit list and whose destruction, at a normal end of the program,
// takes it off again. So the routine runs only when the process ends without
// destroying its static objects (see platform/exitlist.h for when that is on
// Linux); it then runs the clean-up list of the thread that ends the process.
#include "lib/Thread/TgCleanup.h"
#include "platform/exitlist.h"

namespace {

class CExitHook {
public:
  CExitHook() { DosExitList(EXLST_ADD, &CExitHook::Routine); }
  ~CExitHook() { DosExitList(EXLST_REMOVE, &CExitHook::Routine); }
  CExitHook(const CExitHook&) = delete;
  CExitHook& operator=(const CExitHook&) = delete;

private:
  static void Routine(ULONG) {
    TgRunCleanup(kFinal, 1);
    DosExitList(EXLST_EXIT, nullptr);
  }
  static constexpr SCleanup kFinal{nullptr, 0, 0};
};

CExitHook exitHook;

}  // namespace

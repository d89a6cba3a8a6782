#include "lib/Trap/CRecoveryGuard.h"

#include "lib/Trap/TgTrapLock.h"

CRecoveryGuard::CRecoveryGuard() : m_frame(&CRecoveryGuard::JumpBack, reinterpret_cast<std::uintptr_t>(this), 0) {
  m_state = PlatformSaveThreadState();
}

LONG CRecoveryGuard::JumpBack(EXCEPTIONREPORTRECORD* report, std::uintptr_t guardAddress, std::uintptr_t) {
  auto* guard = reinterpret_cast<CRecoveryGuard*>(guardAddress);
  guard->m_caught = *report;
  // The handler took the trap lock for this callback; the jump would leave it
  // held by this thread for good, and other threads would wait for it.
  TgReleaseTrapLock();
  PlatformRestoreThreadState(guard->m_state);
  PlatformJump(guard->m_resume, 1);
}

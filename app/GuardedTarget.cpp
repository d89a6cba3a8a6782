/*
 * Ties an open target to the signal handler through the shared pointer currentTarget, which is set
 * once the target is open and cleared after its close.
 */
#include "app/GuardedTarget.h"

#include "platform/exceptions.h"
#include "wave/Settings.h"
#include "wave/Terminate.h"

namespace {

// Terminate for Ctrl-C, SIGTERM and SIGHUP; setting it again changes nothing.
void InstallTerminate() {
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, Terminate);
  PlatformSetProgramSignalHandler(PLATFORM_SIGTERM, Terminate);
  PlatformSetProgramSignalHandler(PLATFORM_SIGHUP, Terminate);
}

}  // namespace

CGuardedTarget::CGuardedTarget(const char* name, const CTargetHeader& header, ETargetMode mode, ULONG flags)
    : m_wave(SOpenTarget{name, header, mode, flags}) {
  Guard();
}

CGuardedTarget::CGuardedTarget(const SOpenOutputStream& output) : m_wave(output) { Guard(); }

void CGuardedTarget::Guard() {
  currentTarget.store(&m_wave);
  // Pointer first, then handlers, then Leave: a signal held back until Leave finds both the target
  // and Terminate in place.
  InstallTerminate();
  m_opening.Leave();
}

void CGuardedTarget::Close() {
  m_wave.Close();
  currentTarget.store(nullptr);
}

CSignalsEndWithTargets::~CSignalsEndWithTargets() { PlatformBlockAsynchronousSignals(); }

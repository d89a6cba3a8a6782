// PROVISIONAL stand-in until the real clean-up lists land: entries are accepted
// and forgotten.
#include "lib/Thread/TgCleanup.h"

namespace {
thread_local SCleanup lastEntry{};
}

ULONG TgGetThreadID() { return 1; }
SCleanup* TgAddCleanup(TgCleanupFn callback, std::uintptr_t data, std::uintptr_t extra) {
  lastEntry = SCleanup{callback, data, extra};
  return &lastEntry;
}
void TgRemoveCleanup(TgCleanupFn, std::uintptr_t, std::uintptr_t) {}
void TgRunCleanup(const SCleanup& finalEntry, ULONG reason) {
  if (finalEntry.callback) finalEntry.callback(reason, finalEntry.data, finalEntry.extra);
}
bool TgIsThreadEnding() { return false; }

CCleanup::CCleanup(TgCleanupFn callback, std::uintptr_t data, std::uintptr_t extra)
    : m_callback(callback), m_data(data), m_extra(extra) {
  TgAddCleanup(callback, data, extra);
}
CCleanup::~CCleanup() {
  TgRemoveCleanup(m_callback, m_data, m_extra);
  if (m_callback) m_callback(0, m_data, m_extra);
}

#include "lib/Thread/CSem.h"

#include "lib/Thread/CMustComplete.h"
#include "lib/Thread/TgCleanup.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/info.h"

namespace {

constexpr ULONG kSliceMs = 5000;

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

APIRET CSem::Request(ULONG timeoutMs) {
  ULONG remaining = timeoutMs;
  for (;;) {
    m_result = DosRequestMutexSem(m_handle, kSliceMs);
    if (m_result == ERROR_INVALID_HANDLE && m_opened == 0) {
      // Not open in this process yet: open it by its handle and ask again.
      HMTX opened = m_handle;
      APIRET rc = DosOpenMutexSem(nullptr, &opened);
      if (rc != NO_ERROR) return m_result = rc;
      m_handle = opened;
      m_opened = 1;
      m_result = DosRequestMutexSem(m_handle, kSliceMs);
    }
    while (m_result == ERROR_TIMEOUT) {
      if (remaining != SEM_INDEFINITE_WAIT) {
        if (remaining < kSliceMs) return m_result;
        remaining -= kSliceMs;
      }
      m_result = DosRequestMutexSem(m_handle, kSliceMs);
    }
    if (m_result != ERROR_SEM_OWNER_DIED) return m_result;
    // The owner ended without releasing it: go on with a new private mutex.
    DosCloseMutexSem(m_handle);
    m_opened = 0;
    HMTX fresh = 0;
    APIRET rc = DosCreateMutexSem(nullptr, &fresh, 0, false);
    if (rc != NO_ERROR) return m_result = rc;
    m_handle = fresh;
    DosBeep(3000, 100);
  }
}

CSem::CSem(HMTX* handle, ULONG timeoutMs) : m_handle(0), m_owned(0), m_opened(0), m_result(0) {
  CTrapFrame tf("CSem::CSem");
  {
    CMustComplete section;
    TgAddCleanup(&CSem::ReleaseCallback, Address(this), 0);
  }
  m_handle = handle != nullptr ? *handle : 0;
  m_owned = 1;
  m_opened = 0;
  const HMTX original = m_handle;
  try {
    Request(timeoutMs);
  } catch (...) {
    // The thread is ending inside the wait (the forced unwind of an end from
    // outside): no destructor runs for this object, so its entry goes now,
    // before the thread's list would call back into a frame that is gone.
    CMustComplete section;
    TgRemoveCleanup(&CSem::ReleaseCallback, Address(this), 0);
    throw;
  }
  // A replacement mutex goes back to the caller's variable, so that later
  // requests on it meet the same mutex.
  if (handle != nullptr && m_handle != original && m_opened == 0) *handle = m_handle;
  if (m_result != NO_ERROR) {
    CMustComplete section;
    m_owned = 0;
    if (m_opened == 1) DosCloseMutexSem(m_handle);
    m_opened = 0;
    TgRemoveCleanup(&CSem::ReleaseCallback, Address(this), 0);
    throw static_cast<ULONG>(m_result);
  }
}

CSem::~CSem() {
  CMustComplete section;
  if (m_owned == 1) {
    m_owned = 0;
    DosReleaseMutexSem(m_handle);
  }
  if (m_opened == 1) {
    m_opened = 0;
    DosCloseMutexSem(m_handle);
  }
  TgRemoveCleanup(&CSem::ReleaseCallback, Address(this), 0);
}

void CSem::Release() {
  CMustComplete section;
  if (m_owned != 1) return;  // released once only
  m_owned = 0;
  DosReleaseMutexSem(m_handle);
}

void CSem::ReleaseCallback(ULONG reason, std::uintptr_t data, std::uintptr_t) {
  if (reason != 0) reinterpret_cast<CSem*>(data)->Release();
}

// CSem: a scoped lock on a mutex semaphore. The constructor obtains the mutex,
// waiting in slices of 5000 ms and recovering from a mutex whose owner ended
// holding it; the destructor releases it. The object enters itself in its
// thread's clean-up list, so a thread that ends while holding it releases it.
// Errors are thrown as the system's return code (ULONG), not as CString.
#pragma once

#include <cstdint>

#include "platform/mutex.h"
#include "platform/types.h"

class CSem {
public:
  // Obtains the mutex whose handle is in *handle, waiting at most timeoutMs in
  // whole slices of 5000 ms (SEM_INDEFINITE_WAIT: no limit; any value below 5000,
  // 0 included, waits one slice). Throws ERROR_TIMEOUT (640) or another return
  // code as ULONG. When the previous owner ended holding the mutex, the mutex is
  // replaced by a new private one, whose handle is also stored in *handle, and a
  // tone sounds. A library thread whose end is requested from outside ends in
  // the wait (outside must-complete sections), leaving no clean-up entry behind.
  CSem(HMTX* handle, ULONG timeoutMs);
  ~CSem();
  CSem(const CSem&) = delete;
  CSem& operator=(const CSem&) = delete;

  // Releases the mutex now; the destructor then does not release it again.
  void Release();

  HMTX GetHandle() const { return m_handle; }
  APIRET GetResult() const { return m_result; }

  // Callback of the clean-up entry: releases the mutex when the thread ends
  // (reason not 0); nothing with reason 0.
  static void ReleaseCallback(ULONG reason, std::uintptr_t data, std::uintptr_t extra);

private:
  APIRET Request(ULONG timeoutMs);

  HMTX m_handle;
  ULONG m_owned;   // 1 while the object is to release the mutex
  ULONG m_opened;  // 1 when the object opened the handle itself and closes it
  APIRET m_result;
};

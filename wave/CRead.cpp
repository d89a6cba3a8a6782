#include "wave/CRead.h"

#include <algorithm>

#include "lib/Trap/CTrapFrame.h"
#include "wave/Settings.h"

CRead::CRead() {
  SetSize(bufferSize);
  DosCreateMutexSem(nullptr, &m_mutex, 0, false);
}

CRead::~CRead() {
  if (m_mutex != 0) DosCloseMutexSem(m_mutex);
}

char* CRead::PSZ() {
  CTrapFrame tf("PSZ");
  return GetData();
}

void CRead::Read(HFILE handle, ULONG remaining) {
  CTrapFrame tf("CRead::Read");
  LockedRead(handle, std::min(GetSize(), remaining));
}

void CRead::LockedRead(HFILE handle, ULONG n) {
  // A guard over the platform mutex: released on every way out.
  struct SHold {
    HMTX mutex;
    bool held;
    ~SHold() {
      if (held) DosReleaseMutexSem(mutex);
    }
  } hold{m_mutex, m_mutex != 0 && DosRequestMutexSem(m_mutex, SEM_INDEFINITE_WAIT) == NO_ERROR};
  ULONG got = 0;
  readError = DosRead(handle, GetData(), n, &got);
  filled = readError == NO_ERROR ? got : 0;
}

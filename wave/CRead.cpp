#include "wave/CRead.h"

#include <algorithm>

#include "lib/Thread/CSem.h"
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
  try {
    CSem lock(&m_mutex, SEM_INDEFINITE_WAIT);
    ULONG got = 0;
    readError = DosRead(handle, GetData(), n, &got);
    filled = readError == NO_ERROR ? got : 0;
  } catch (ULONG code) {
    // The mutex could not be had: the read counts as failed.
    readError = code != NO_ERROR ? code : ERROR_READ_FAULT;
    filled = 0;
  }
}

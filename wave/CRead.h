// CRead: one read buffer of bufferSize bytes with the count of bytes the last read
// placed in it, and a mutex held while a read fills it.
#pragma once

#include "lib/Mem/CMem.h"
#include "platform/file.h"
#include "platform/mutex.h"
#include "platform/types.h"

class CRead : public CMem {
public:
  CRead();
  ~CRead();
  CRead(const CRead&) = delete;
  CRead& operator=(const CRead&) = delete;

  // Reads min(bufferSize, remaining) bytes from the file into the buffer while
  // holding the mutex; filled is what was read, 0 after an error (whose code is
  // then in readError).
  void Read(HFILE handle, ULONG remaining);

  char* PSZ();

  ULONG filled = 0;
  APIRET readError = NO_ERROR;

private:
  // Holds the buffer's mutex (through CSem) around one read.
  void LockedRead(HFILE handle, ULONG n);

  HMTX m_mutex = 0;
};

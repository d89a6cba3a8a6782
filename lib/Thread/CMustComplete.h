// Scoped must-complete section: while the calling thread is inside one, it is not
// ended from outside and receives no asynchronous signal; both are held back until
// the outermost section is left.
//
// PROVISIONAL: interface with a stand-in implementation.
#pragma once

#include "platform/types.h"

class CMustComplete {
public:
  CMustComplete();
  ~CMustComplete();
  CMustComplete(const CMustComplete&) = delete;
  CMustComplete& operator=(const CMustComplete&) = delete;

  void Enter();
  void Leave();

private:
  ULONG m_systemNesting = 0;
  ULONG m_depth = 0;
};

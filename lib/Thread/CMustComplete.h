// Scoped must-complete section: while the calling thread is inside one, it is not
// ended from outside and receives no asynchronous signal; both are held back until
// the outermost section is left.
//
// The library's form for lib/Thread and everything above it. It stands on the
// same two calls as PlatformMustCompleteSection (platform/mustcomplete.h), the
// one-level form that lib/Trap, beneath lib/Thread, uses; both are
// async-signal-safe. Where a section has to end before the scope does, Leave ends
// it there.
#pragma once

#include "platform/types.h"

class CMustComplete {
public:
  // Enters one level.
  CMustComplete();
  // Leaves every level this object entered and has not left yet.
  ~CMustComplete();
  CMustComplete(const CMustComplete&) = delete;
  CMustComplete& operator=(const CMustComplete&) = delete;

  void Enter();
  // Leaves one level; nothing when this object holds none.
  void Leave();

  ULONG GetDepth() const { return m_depth; }

private:
  ULONG m_systemNesting = 0;  // the thread's level as the system reports it
  ULONG m_depth = 0;          // levels entered by this object and not yet left
};

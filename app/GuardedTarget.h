// The one way a run opens a target. The target is made (replaced, or opened to
// be appended to), made known to the interrupt handler and the handler installed
// in one must-complete section: a signal that comes meanwhile waits for the
// handler, so a target either does not exist yet or has its header and is closed
// by the handler. Before the first target a signal has its default effect.
#pragma once

#include "lib/Thread/CMustComplete.h"
#include "platform/types.h"
#include "wave/CWave.h"
#include "wave/TargetHeader.h"
#include "wave/TargetMode.h"

class CGuardedTarget {
public:
  // Opens as CWave::Target does and throws as it does (nothing is then known to
  // the handler).
  CGuardedTarget(const char* name, const CTargetHeader& header, ETargetMode mode, ULONG flags);
  // Standard output as the target, opened as CWave opens it.
  explicit CGuardedTarget(const SOpenOutputStream& output);
  ~CGuardedTarget() { Close(); }
  CGuardedTarget(const CGuardedTarget&) = delete;
  CGuardedTarget& operator=(const CGuardedTarget&) = delete;

  CWave& Wave() { return m_wave; }

  // Closes the target (its header fixed) and only then takes it from the
  // handler: an interrupt never finds the file unknown but still open, nor a
  // destroyed object. Also on the way out, errors included. Call it inside a
  // must-complete section where what follows the close must go with it.
  void Close();

private:
  // Made known to the handler once the target is open.
  void Guard();

  CMustComplete m_opening;  // entered before the target is made, left once the handler knows it
  CWave m_wave;
};

// Once the last target is closed the interrupt handler has nothing left to do:
// from then on the asynchronous signals are blocked (on the way out, errors
// included), so that a late one cannot land in exit-time code (a sanitizer's leak
// check, the exit handlers) and the run ends with its own status.
class CSignalsEndWithTargets {
public:
  CSignalsEndWithTargets() = default;
  ~CSignalsEndWithTargets();
  CSignalsEndWithTargets(const CSignalsEndWithTargets&) = delete;
  CSignalsEndWithTargets& operator=(const CSignalsEndWithTargets&) = delete;
};

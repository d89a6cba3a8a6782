#include "lib/Thread/CMustComplete.h"

#include "platform/mustcomplete.h"

CMustComplete::CMustComplete() { Enter(); }

CMustComplete::~CMustComplete() {
  // A scope that entered more levels than it left must not leave the thread in a
  // section for good: its signals would stay held back forever.
  while (m_depth > 0) Leave();
}

void CMustComplete::Enter() {
  ++m_depth;
  DosEnterMustComplete(&m_systemNesting);
}

void CMustComplete::Leave() {
  if (m_depth == 0) return;
  --m_depth;
  DosExitMustComplete(&m_systemNesting);
}

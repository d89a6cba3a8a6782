// PROVISIONAL stand-in.
#include "lib/Thread/CMustComplete.h"

CMustComplete::CMustComplete() { Enter(); }
CMustComplete::~CMustComplete() { Leave(); }
void CMustComplete::Enter() { ++m_depth; }
void CMustComplete::Leave() {
  if (m_depth > 0) --m_depth;
}

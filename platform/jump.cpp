// Recovery jumps and the thread state they put back.
#include "platform/jump.h"

#include <pthread.h>

#include "platform/dispatch_state.h"
#include "platform/mustcomplete.h"
#include "platform/mustcomplete_state.h"

namespace {
// Pthreads has no call that only reads the cancellation state, so this disables cancellation to
// learn the old state, then puts it back.
int CurrentCancelState() {
  int state = PTHREAD_CANCEL_ENABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
  if (state != PTHREAD_CANCEL_DISABLE) pthread_setcancelstate(state, nullptr);
  return state;
}
}  // namespace

void PlatformJump(PlatformJumpBuffer& buffer, int value) { siglongjmp(buffer.env, value == 0 ? 1 : value); }

PlatformThreadState PlatformSaveThreadState() {
  // The values fill the struct by position and must follow its field order.
  return PlatformThreadState{PlatformChainHead(), PlatformMustCompleteDepth(), CurrentCancelState(),
                             PlatformDispatchDepth(), PlatformDeliveryNumber()};
}

void PlatformRestoreThreadState(const PlatformThreadState& state) {
  PlatformSetChainHead(state.chainHead);
  PlatformSetMustCompleteDepth(state.mustCompleteDepth);
  PlatformSetDispatchDepth(state.dispatchDepth);
  PlatformSetDeliveryNumber(state.deliveryNumber);
  if (CurrentCancelState() != state.cancelState) pthread_setcancelstate(state.cancelState, nullptr);
  // Signals held back by the sections the jump leaves arrive once no section is open.
  if (state.mustCompleteDepth == 0) PlatformDeliverHeldBackSignals();
}

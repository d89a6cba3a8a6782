/*
 * Reads two separate clocks: the system's millisecond counter, on which the anchor and the elapsed
 * time rest, and the steady clock, which is split into days down to microseconds. The anchor is
 * one atomic value for the whole process, so setting it again also changes what other threads
 * measure from.
 */
#include "lib/Mathe/TgTimer.h"

#include <atomic>
#include <chrono>

#include "lib/Trap/CTrapFrame.h"
#include "platform/info.h"

namespace {
std::atomic<ULONG> anchor{0};
}

ULONG TgGetUlongTime() {
  CTrapFrame tf("TgGetUlongTime");
  ULONG ms = 0;
  if (DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms) != NO_ERROR) ms = DosQueryMsCount();
  return ms;
}

void TgSetTimeAnchor() {
  CTrapFrame tf("TgSetTimeAnchor");
  anchor.store(TgGetUlongTime());
}

ULONG TgGetTimeAnchor() {
  CTrapFrame tf("TgGetTimeAnchor");
  // The unsigned difference stays right across one wrap: anchor 0xFFFFFF00 and counter 0x100 give
  // 512 ms.
  return TgGetUlongTime() - anchor.load();  // wraps like the counter
}

APIRET TgQueryHighResTime(ULONG* days, ULONG* hours, ULONG* minutes, ULONG* seconds, ULONG* microseconds) {
  const auto since =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  const auto totalSeconds = static_cast<unsigned long long>(since) / 1000000;
  if (microseconds != nullptr) *microseconds = static_cast<ULONG>(static_cast<unsigned long long>(since) % 1000000);
  if (seconds != nullptr) *seconds = static_cast<ULONG>(totalSeconds % 60);
  if (minutes != nullptr) *minutes = static_cast<ULONG>(totalSeconds / 60 % 60);
  if (hours != nullptr) *hours = static_cast<ULONG>(totalSeconds / 3600 % 24);
  if (days != nullptr) *days = static_cast<ULONG>(totalSeconds / 86400);
  return NO_ERROR;
}

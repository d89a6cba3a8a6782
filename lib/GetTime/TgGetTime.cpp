#include "lib/GetTime/TgGetTime.h"

#include "platform/info.h"

ULONG TgGetTime(ULONG base) {
  ULONG now = 0;
  DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &now, sizeof now);
  return now - base;
}

// The debug mode's byte helpers and memory figures.
#include <cstdint>
#include <cstring>

#include "lib/Malloc/TgMemDebug.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/info.h"
#include "platform/memory.h"

void TgMemSet(void* destination, BYTE value, ULONG length) {
  CTrapFrame tf("TgMemSet");
  if (length != 0) std::memset(destination, value, length);
}

void TgMemMove(void* destination, const void* source, ULONG length) {
  CTrapFrame tf("TgMemMove");
  if (length != 0) std::memmove(destination, source, length);
}

void TgMemFill(void* destination, ULONG length, const void* pattern, ULONG patternLength) {
  CTrapFrame tf("TgMemFill");
  if (patternLength == 0 || length == 0) return;
  auto* out = static_cast<unsigned char*>(destination);
  ULONG filled = length < patternLength ? length : patternLength;
  std::memcpy(out, pattern, filled);
  // The filled part, whole copies of the pattern, doubles at each step.
  while (filled < length) {
    const ULONG piece = filled < length - filled ? filled : length - filled;
    std::memcpy(out + filled, out, piece);
    filled += piece;
  }
}

ULONG TgIfMem(const void* address) {
  CTrapFrame tf("TgIfMem", 0, 0, reinterpret_cast<std::uintptr_t>(address), 0);
  ULONG size = 0xFFFFFFFFu;
  ULONG flags = 0;
  if (DosQueryMem(address, &size, &flags) != NO_ERROR) return 0;
  // The query counts from the start of the address's page; what lies in the page
  // before the address is no part of the answer.
  const ULONG offsetInPage = static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(address) % PLATFORM_PAGE_SIZE);
  if (size <= offsetInPage || (flags & (PAG_COMMIT | PAG_READ | PAG_WRITE)) == 0) return 0;
  return size - offsetInPage;
}

ULONG TgMemAvail() {
  CTrapFrame tf("TgMemDecl TgMemAvail");
  ULONG available = 0;
  DosQuerySysInfo(QSV_TOTAVAILMEM, QSV_TOTAVAILMEM, &available, sizeof available);
  return available;
}

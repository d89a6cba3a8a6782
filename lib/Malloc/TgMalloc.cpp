// PROVISIONAL stand-in until the real allocator lands.
#include "lib/Malloc/TgMalloc.h"

#include <cstdint>
#include <cstdlib>

namespace {
ULONG memDebug = 0;
bool IsNullish(void* p) { return reinterpret_cast<std::uintptr_t>(p) <= 16; }
}  // namespace

void* _TgMalloc(void* old, ULONG length) {
  if (IsNullish(old)) return std::malloc(length ? length : 1);
  if (length == 0) {
    std::free(old);
    return nullptr;
  }
  return std::realloc(old, length);
}

void _TgFree(void* addressOfPointer) {
  void** pp = static_cast<void**>(addressOfPointer);
  if (!IsNullish(*pp)) std::free(*pp);
  *pp = nullptr;
}

void* TgMalloc(void* old, ULONG length) { return _TgMalloc(old, length); }
void TgFree(void* addressOfPointer) { _TgFree(addressOfPointer); }
void TgSetMemDebug(ULONG on) { memDebug = on; }
ULONG TgGetMemDebug() { return memDebug; }

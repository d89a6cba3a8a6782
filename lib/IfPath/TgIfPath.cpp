#include "lib/IfPath/TgIfPath.h"

#include "platform/file.h"

// The kind of what the path names is enough: no sizes, no dates (whose local time
// would make the first call read the time zone).
ULONG TgIfPath(PCSZ path) { return PlatformPathKind(path, true) != EPathKind::kNone ? 1 : 0; }

ULONG TgIfFile(PCSZ path) {
  const EPathKind kind = PlatformPathKind(path, true);
  return kind != EPathKind::kNone && kind != EPathKind::kDirectory ? 1 : 0;
}

// /proc/self/maps with raw system calls, and the page-query snapshot.
#include "platform/maps.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/memsnapshot.h"

namespace {

int HexDigit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

// One character of a number field in the given base; true (the field is done)
// when c is the character that ends it. Other characters are passed over.
template <typename T>
bool NumberField(T& value, char c, char end, int base) {
  if (c == end) return true;
  const int digit = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
  if (digit >= 0) value = value * static_cast<T>(base) + static_cast<T>(digit);
  return false;
}

// Static: one snapshot at a time, taken with compare-and-swap, so that a signal
// handler never needs stack room for it. More lines than this (a process would
// need thousands of mappings) and the queries read the file instead.
constexpr std::size_t kSnapshotCapacity = 8192;
MapLine snapshotLines[kSnapshotCapacity];
std::size_t snapshotCount = 0;
std::atomic<bool> snapshotTaken{false};
thread_local bool holdsSnapshot = false;

}  // namespace

bool PlatformReadMaps(MapVisit visit, void* context) {
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  char path[kMapPathMax];
  std::size_t pathLength = 0;
  MapLine line;
  int field = 0;  // 0 start, 1 end, 2 perms, 3 offset, 4 device, 5 inode, 6 blanks before the path, 7 path
  int permIndex = 0;
  bool go = true;
  while (go) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got && go; ++i) {
      char c = buffer[i];
      if (c == '\n') {
        path[pathLength] = '\0';
        line.path = path;
        go = visit(line, context);
        line = MapLine{};
        pathLength = 0;
        field = 0;
        permIndex = 0;
        continue;
      }
      switch (field) {
        case 0: field += NumberField(line.start, c, '-', 16); break;
        case 1: field += NumberField(line.end, c, ' ', 16); break;
        case 2:
          if (c == ' ')
            field = 3;
          else if (permIndex < 4)
            line.perms[permIndex++] = c;
          break;
        case 3: field += NumberField(line.offset, c, ' ', 16); break;
        case 4: field += NumberField(line.device, c, ' ', 16); break;
        case 5: field += NumberField(line.inode, c, ' ', 10); break;
        case 6:
          if (c == ' ') break;
          field = 7;
          [[fallthrough]];
        default:
          if (pathLength < kMapPathMax - 1) path[pathLength++] = c;
          break;
      }
    }
  }
  close(fd);
  return true;
}

const MapLine* PlatformSnapshotLines(std::size_t* count) {
  if (!holdsSnapshot) return nullptr;
  *count = snapshotCount;
  return snapshotLines;
}

namespace {

struct Filling {
  std::size_t count = 0;
  bool fits = true;
};

bool KeepLine(const MapLine& line, void* context) {
  auto* filling = static_cast<Filling*>(context);
  if (filling->count == kSnapshotCapacity) {
    filling->fits = false;
    return false;
  }
  MapLine& kept = snapshotLines[filling->count++];
  kept = line;
  kept.path = "";
  return true;
}

}  // namespace

bool PlatformBeginMemorySnapshot() {
  if (holdsSnapshot) return false;
  bool expected = false;
  if (!snapshotTaken.compare_exchange_strong(expected, true, std::memory_order_acquire)) return false;
  Filling filling;
  if (!PlatformReadMaps(KeepLine, &filling) || !filling.fits) {
    snapshotTaken.store(false, std::memory_order_release);
    return false;
  }
  snapshotCount = filling.count;
  holdsSnapshot = true;
  return true;
}

void PlatformEndMemorySnapshot() {
  if (!holdsSnapshot) return;
  holdsSnapshot = false;
  snapshotTaken.store(false, std::memory_order_release);
}

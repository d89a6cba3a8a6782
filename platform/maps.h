// Internal to the platform layer: the process's mappings (/proc/self/maps) read
// with raw system calls, line by line, and a snapshot of one reading that the page
// queries of one thread answer from. Everything here is async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

// One line of /proc/self/maps.
struct MapLine {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  char perms[4] = {'-', '-', '-', '-'};
  std::uint64_t offset = 0;  // file offset of start
  std::uint64_t device = 0;  // major and minor digits folded together
  std::uint64_t inode = 0;
  // The mapped file's path, "" for anonymous memory and in a snapshot. Valid only
  // during the visit; cut to kMapPathMax - 1 bytes.
  const char* path = "";
};

inline constexpr std::size_t kMapPathMax = 512;

using MapVisit = bool (*)(const MapLine& line, void* context);

// Reads /proc/self/maps and calls visit for each line, in address order, until it
// returns false. Parses byte by byte, so lines of any length are safe. False when
// the file cannot be read.
bool PlatformReadMaps(MapVisit visit, void* context);

// The lines of the snapshot the calling thread holds (platform/memsnapshot.h), or
// null when it holds none.
const MapLine* PlatformSnapshotLines(std::size_t* count);

// Walks the process's mappings: the calling thread's snapshot when it holds one,
// else a fresh reading of the file. visit(line) returns false to stop.
template <typename Visit>
bool WalkMaps(Visit visit) {
  std::size_t count = 0;
  if (const MapLine* lines = PlatformSnapshotLines(&count)) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!visit(lines[i])) break;
    }
    return true;
  }
  return PlatformReadMaps([](const MapLine& line, void* context) { return (*static_cast<Visit*>(context))(line); },
                          &visit);
}

// Always a fresh reading of the file, with paths.
template <typename Visit>
bool WalkMapsWithPaths(Visit visit) {
  return PlatformReadMaps([](const MapLine& line, void* context) { return (*static_cast<Visit*>(context))(line); },
                          &visit);
}

// The module of an address, from one walk over /proc/self/maps.
#include "platform/module.h"

#include "platform/maps.h"

APIRET DosQueryModFromEIP(std::uintptr_t* module, ULONG* object, ULONG pathSize, char* path, std::uintptr_t* offset,
                          std::uintptr_t address) {
  if (module == nullptr || object == nullptr || path == nullptr || pathSize == 0 || offset == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  struct Module {
    std::uintptr_t loadAddress = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    ULONG mappings = 0;  // 0: no module begun
  } current;
  bool found = false;
  WalkMapsWithPaths([&](const MapLine& line) {
    if (line.inode != 0) {
      // Anonymous mappings (inode 0) are passed over without ending the module, so file mappings
      // after such a gap still count towards it.
      if (line.offset == 0) {
        // A mapping at file offset 0 restarts the count, even for the same file mapped again.
        current = Module{line.start, line.device, line.inode, 1};
      } else if (current.mappings != 0 && line.device == current.device && line.inode == current.inode) {
        ++current.mappings;
      }
    }
    // Maps lines ascend by address: true goes on to the next line, false ends the walk once
    // address lies in a gap below this one.
    if (address < line.start || address >= line.end) return address >= line.end;
    // The count already includes this line, so an address in the module's second mapping gives
    // object 2.
    if (line.inode != 0 && current.mappings != 0 && line.device == current.device && line.inode == current.inode) {
      found = true;
      *module = current.loadAddress;
      *object = current.mappings;
      *offset = address - line.start;
      ULONG length = 0;
      // pathSize is at least 1 here, so the subtraction cannot wrap; with pathSize 4, "/lib"
      // becomes "/li".
      while (line.path[length] != '\0' && length < pathSize - 1) {
        path[length] = line.path[length];
        ++length;
      }
      path[length] = '\0';
    }
    return false;
  });
  return found ? NO_ERROR : ERROR_INVALID_ADDRESS;
}

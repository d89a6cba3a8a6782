/*
 * Checks the lookup that turns a code address into the module file, its load address, the number
 * of the mapping and the offset within that mapping. The results are compared with what dladdr
 * reports for the same address, once in the program and once in the C library. A second test
 * covers short buffers and addresses that no file backs.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Kept out of line so that the function has code of its own in the program's executable mapping.
__attribute__((noinline)) int CodeOfThisProgram(int x) { return x + 1; }

TEST(ModuleOfAnAddress, NamesTheMappedFileItsLoadAddressAndTheMappingThatHoldsIt) {
  struct Case {
    const char* what;
    std::uintptr_t address;
  };
  const Case cases[] = {
      {"code of this program", reinterpret_cast<std::uintptr_t>(&CodeOfThisProgram)},
      {"code of the C library", reinterpret_cast<std::uintptr_t>(&std::strlen)},
  };
  for (const Case& c : cases) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(c.address), &info), 0) << c.what;
    std::uintptr_t module = 0;
    std::uintptr_t offset = 0;
    ULONG object = 0;
    char path[261];
    ASSERT_EQ(DosQueryModFromEIP(&module, &object, sizeof path, path, &offset, c.address), NO_ERROR) << c.what;
    EXPECT_EQ(module, reinterpret_cast<std::uintptr_t>(info.dli_fbase)) << c.what;
    // Both paths are resolved first, because one side may name the file through a symbolic link or
    // a relative path.
    EXPECT_EQ(std::filesystem::canonical(path), std::filesystem::canonical(info.dli_fname)) << c.what;
    EXPECT_GE(object, 2u) << c.what;  // code lies behind the first, read-only mapping
    // The offset counts from the mapping that holds the address, not from the module's start. As
    // that mapping is not the first, the offset must be smaller than the distance to the load
    // address.
    EXPECT_LT(offset, c.address - module) << c.what;
  }
}

TEST(ModuleOfAnAddress, CutsALongPathAndRefusesMemoryThatIsNoFile) {
  std::uintptr_t module = 0;
  std::uintptr_t offset = 0;
  ULONG object = 0;
  char path[8];
  // Filled with a visible character so that the terminator found below must have been written by
  // the call.
  std::memset(path, 'x', sizeof path);
  const auto code = reinterpret_cast<std::uintptr_t>(&CodeOfThisProgram);
  ASSERT_EQ(DosQueryModFromEIP(&module, &object, sizeof path, path, &offset, code), NO_ERROR);
  // Eight bytes hold seven characters and the terminator; a path that is too long is cut and still
  // counts as success.
  EXPECT_EQ(std::strlen(path), 7u);
  EXPECT_EQ(std::string(path), std::filesystem::canonical("/proc/self/exe").string().substr(0, 7));

  int onTheStack = 0;
  void* onTheHeap = std::malloc(100);
  for (const void* p : {static_cast<const void*>(&onTheStack), static_cast<const void*>(onTheHeap),
                        static_cast<const void*>(nullptr)}) {
    EXPECT_EQ(DosQueryModFromEIP(&module, &object, sizeof path, path, &offset, reinterpret_cast<std::uintptr_t>(p)),
              ERROR_INVALID_ADDRESS);
  }
  std::free(onTheHeap);
  // A buffer of length zero has no room even for the terminator, so it is refused although the
  // address is good.
  EXPECT_EQ(DosQueryModFromEIP(&module, &object, 0, path, &offset, code), ERROR_INVALID_PARAMETER);
}

}  // namespace

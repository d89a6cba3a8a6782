// Helpers of the WAV engine tests: the WAV files and file access of the shared
// test support, and a fixture with a fresh temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "support/TempFolder.h"
#include "support/WavBytes.h"

namespace wavtest {

using namespace testsupport;

class TempDirTest : public ::testing::Test {
protected:
  std::string Path(const char* name) const { return (dir / name).string(); }

  // The file of the folder opened with that open action and mode; 0 when it
  // cannot be.
  HFILE Open(const char* name, ULONG openAction, ULONG mode) const {
    HFILE h = 0;
    ULONG action = 0;
    return DosOpen(Path(name).c_str(), &h, &action, 0, 0, openAction, mode, nullptr) == NO_ERROR ? h : 0;
  }
  // An existing file opened read-only, as a source is opened.
  HFILE OpenToRead(const char* name) const {
    return Open(name, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY);
  }
  // An existing file opened for reading and writing, as a target is opened.
  HFILE OpenToWrite(const char* name) const {
    return Open(name, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE);
  }

  TempFolder folder;
  const std::filesystem::path& dir = folder.path();
};

}  // namespace wavtest

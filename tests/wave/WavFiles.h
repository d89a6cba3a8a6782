// Helpers of the WAV engine tests: the WAV files and file access of the shared
// test support, and a fixture with a fresh temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempFolder.h"
#include "support/WavBytes.h"

namespace wavtest {

using namespace testsupport;

class TempDirTest : public ::testing::Test {
protected:
  std::string Path(const char* name) const { return (dir / name).string(); }

  TempFolder folder;
  const std::filesystem::path& dir = folder.path();
};

}  // namespace wavtest

// A fixture for end-to-end tests of a full file system: a fresh folder with a
// small tmpfs mounted at its "small" (256 KiB unless the test says otherwise).
// Only root may mount one; elsewhere the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Klipster.h"

namespace ktest {

class SmallDisk : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "small");
    const std::string mount =
        "[ \"$(id -u)\" = 0 ] && mount -t tmpfs -o size=" + std::to_string(SizeKiB()) + "k klipster-test small";
    if (dir.Shell(mount).status != 0) GTEST_SKIP() << "needs root and mount permission";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) dir.Shell("umount small");
  }
  virtual unsigned SizeKiB() const { return 256; }

  TempDir dir;
  bool mounted = false;
};

}  // namespace ktest

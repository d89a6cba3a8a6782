// End-to-end: a message that prints the return code of a failed file operation
// gives the system's reason after it, in parentheses; codes the platform layer
// makes itself get its own words.
#include "support/Klipster.h"
#include "support/SmallDisk.h"

using namespace ktest;

namespace {

struct ReasonCase {
  const char* label;
  std::vector<std::string> args;
  const char* message;
};

TEST(ErrorReasons, OpenFailuresSayWhy) {
  const ReasonCase cases[] = {
      {"a directory overwritten", {"s", "d.wav", "/o"}, "can not open file d.wav, rc = 5 (Is a directory)\n"},
      {"a directory appended to", {"s", "d.wav", "/a"}, "can not open file d.wav, rc = 5 (Is a directory)\n"},
      {"a missing folder", {"s", "nodir/t"}, "can not open file nodir/t.wav, rc = 3 (No such file or directory)\n"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "s.wav", Canonical(Format{}, Pattern(4000)));
    std::filesystem::create_directory(dir / "d.wav");
    const RunResult r = dir.Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.message);
  }
}

// A small tmpfs that fills up.
class FullFileSystem : public SmallDisk {
protected:
  unsigned SizeKiB() const override { return 128; }
};

TEST_F(FullFileSystem, SaysSo) {
  WriteFile(dir / "s.wav", Canonical(Format{}, Pattern(400000)));
  RunResult r = dir.Run({"s", "small/t"});
  EXPECT_EQ(r.status, 1);
  const std::string held = std::to_string(std::filesystem::file_size(dir / "small" / "t.wav"));
  EXPECT_NE(r.out.find("\nWriteError 112 (No space left on device), " + held + " Bytes written\nDisk Full\n"),
            std::string::npos)
      << r.out;
  dir.Shell("cat /dev/zero >small/filler");
  r = dir.Run({"s", "small/u"});
  EXPECT_EQ(r.out, "WriteError on file small/u.wav, rc = 112 (No space left on device)\n");
}

// Root only: a source on an ext4 file system whose loop device is cut short in
// the middle of the file, so reads behind the cut fail with an I/O error. The
// reader thread's reason reaches the copying thread's message.
class ReadErrorDisk : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "mnt");
    const std::string make =
        "[ \"$(id -u)\" = 0 ] && truncate -s 16M img && mkfs.ext4 -q -F -b 4096 img && "
        "dev=$(losetup -f --show img) && echo \"$dev\" >dev.txt && mount \"$dev\" mnt && "
        "cp s.wav mnt/s.wav && umount mnt && mount \"$dev\" mnt && "
        "first=$(filefrag -v mnt/s.wav | awk '$1 == \"0:\" { split($4, a, \".\"); print a[1] }') && "
        "[ -n \"$first\" ] && truncate -s $(( (first + 100) * 4096 )) img && losetup -c \"$dev\"";
    WriteFile(dir / "s.wav", Canonical(Format{}, Pattern(3000000)));
    if (dir.Shell(make).status != 0) GTEST_SKIP() << "needs root, loop devices and mkfs.ext4";
  }
  void TearDown() override { dir.Shell("umount mnt 2>/dev/null; [ -s dev.txt ] && losetup -d \"$(cat dev.txt)\""); }
  TempDir dir;
};

TEST_F(ReadErrorDisk, TheReadErrorSaysWhy) {
  for (const char* mode : {"/buffer:409600", "/ASYNC"}) {
    SCOPED_TRACE(mode);
    const RunResult r = dir.Run({"mnt/s", "t", mode, "/o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nReadError 30 (Input/output error) on file mnt/s.wav\n"), std::string::npos) << r.out;
  }
}

}  // namespace
